#pragma once
// SkeletonPose: one pose of a SkeletonData — each node's local translation, rotation and scale,
// then its world matrix and, for the mesh's skin, each joint's skinning matrix
// (world of the joint × its inverse bind matrix; the mesh node's own transform is ignored, as
// glTF asks). AnimationState::Apply writes the local part; UpdateWorld makes the matrices.

#include <vector>

#include "engine/anim/Matrix4x4.h"
#include "engine/anim/SkeletonData.h"
#include "engine/platform/Export.h"

namespace Engine {

struct ORVANE_API JointPose {
  Vector3 translation;
  Quaternion rotation = Quaternion::identity();
  Vector3 scale = Vector3::one();

  // Translation and scale by lerp, rotation by the shorter slerp; t in [0, 1].
  static JointPose Blend(const JointPose& a, const JointPose& b, float t);
};

class ORVANE_API SkeletonPose {
 public:
  // Every node at its rest pose; matrices made.
  explicit SkeletonPose(const SkeletonData& data);

  // Local poses back to the rest pose (matrices are left until UpdateWorld).
  void SetToSetupPose();
  // World and skinning matrices from the local poses.
  void UpdateWorld();

  std::vector<JointPose>& local() { return local_; }
  const std::vector<JointPose>& local() const { return local_; }
  const std::vector<Matrix4x4>& world() const { return world_; }
  // One per joint of the mesh's skin; empty when the mesh is not skinned.
  const std::vector<Matrix4x4>& skinning() const { return skinning_; }

  // The mesh's vertex positions in this pose (skinned, or by the mesh node's world matrix when
  // the mesh has no skin). A vertex whose weights sum to zero keeps its bind position.
  std::vector<Vector3> SkinnedPositions() const;

  const SkeletonData& data() const { return *data_; }

 private:
  const SkeletonData* data_;
  std::vector<JointPose> local_;
  std::vector<Matrix4x4> world_;
  std::vector<Matrix4x4> skinning_;
};

}  // namespace Engine
