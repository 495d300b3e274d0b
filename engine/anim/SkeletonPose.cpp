/*
 * Turns each node's local transform into a world matrix, then into skinning matrices, and applies
 * these to the mesh's vertices on the CPU. The constructor fills in the rest pose and makes the
 * matrices. After a later change to the local poses UpdateWorld must run again before
 * SkinnedPositions, which reads the stored matrices and not the local poses. The pose keeps a
 * plain pointer to its SkeletonData, so the data must outlive it.
 */
#include "engine/anim/SkeletonPose.h"

#include <cmath>

namespace Engine {

namespace {
Quaternion Slerp(Quaternion a, Quaternion b, float t) {
  float dot = Quaternion::Dot(a, b);
  // q and -q are the same rotation; flipping one side when the dot is negative takes the shorter
  // arc.
  if (dot < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    dot = -dot;
  }
  float wa = 1 - t, wb = t;
  // Nearly equal rotations keep the linear weights, because sin(theta0) close to 0 would make the
  // division below unstable.
  if (dot < 0.9995f) {
    const float theta0 = std::acos(std::min(dot, 1.0f));
    wb = std::sin(theta0 * t) / std::sin(theta0);
    wa = std::cos(theta0 * t) - dot * wb;
  }
  return Quaternion::Normalize({a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb});
}
}  // namespace

JointPose JointPose::Blend(const JointPose& a, const JointPose& b, float t) {
  if (t <= 0) return a;
  if (t >= 1) return b;
  return {Vector3::LerpUnclamped(a.translation, b.translation, t), Slerp(a.rotation, b.rotation, t),
          Vector3::LerpUnclamped(a.scale, b.scale, t)};
}

SkeletonPose::SkeletonPose(const SkeletonData& data) : data_(&data) {
  SetToSetupPose();
  UpdateWorld();
}

void SkeletonPose::SetToSetupPose() {
  const auto& nodes = data_->nodes();
  local_.resize(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) local_[i] = {nodes[i].translation, nodes[i].rotation, nodes[i].scale};
}

void SkeletonPose::UpdateWorld() {
  const auto& nodes = data_->nodes();
  world_.resize(nodes.size());
  // Parents come first in nodeOrder, so world_[parent] already holds this pass's matrix when a
  // child reads it.
  for (int i : data_->nodeOrder()) {
    const auto at = static_cast<size_t>(i);
    Matrix4x4 local = Matrix4x4::TRS(local_[at].translation, local_[at].rotation, local_[at].scale);
    int parent = nodes[at].parent;
    world_[at] = parent < 0 ? local : world_[static_cast<size_t>(parent)] * local;
  }
  skinning_.clear();
  const SkeletonMesh& mesh = data_->mesh();
  if (mesh.skin < 0) return;
  const SkeletonSkin& skin = data_->skins()[static_cast<size_t>(mesh.skin)];
  skinning_.reserve(skin.joints.size());
  for (size_t j = 0; j < skin.joints.size(); ++j)
    skinning_.push_back(world_[static_cast<size_t>(skin.joints[j])] * skin.inverseBindMatrices[j]);
}

std::vector<Vector3> SkeletonPose::SkinnedPositions() const {
  const SkeletonMesh& mesh = data_->mesh();
  std::vector<Vector3> out;
  out.reserve(mesh.positions.size());
  if (mesh.skin < 0) {
    const Matrix4x4 world = mesh.node >= 0 ? world_[static_cast<size_t>(mesh.node)] : Matrix4x4::identity();
    for (const Vector3& p : mesh.positions) out.push_back(world.MultiplyPoint(p));
    return out;
  }
  for (size_t v = 0; v < mesh.positions.size(); ++v) {
    const auto& w = mesh.weights[v];
    const float sum = w[0] + w[1] + w[2] + w[3];
    // Written as a negation so that a NaN sum takes this branch too.
    if (!(sum > 0)) {
      out.push_back(mesh.positions[v]);
      continue;
    }
    Matrix4x4 blended;
    blended.m.fill(0);
    // Dividing by the sum normalises the weights: 0.5 and 0.3 count as 0.625 and 0.375.
    for (size_t k = 0; k < 4; ++k)
      if (w[k] != 0) blended.AddScaled(skinning_[mesh.joints[v][k]], w[k] / sum);
    out.push_back(blended.MultiplyPoint(mesh.positions[v]));
  }
  return out;
}

}  // namespace Engine
