// glTF skeleton data (tinygltf, then the skeleton reader's own checks): a file that loads must
// hold together — parents before children, joints and images in range, a mesh with triangles,
// channels whose samplers have a value for each key — and must pose and play every animation
// without a fault.

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "FuzzSupport.h"
#include "engine/anim/AnimationState.h"
#include "engine/anim/SkeletonData.h"
#include "engine/anim/SkeletonPose.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fuzz::QuietLogs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto loaded = Engine::SkeletonData::Load(std::span(data, size), "fuzz");
  // A refused input is a normal outcome: only the "Skeleton: " prefix of its error is checked, and
  // the run ends.
  if (!loaded) {
    Fuzz::Check(loaded.error.starts_with("Skeleton: "), "a refused file names no reason");
    return 0;
  }
  std::shared_ptr<Engine::SkeletonData> skeleton = *loaded;
  const auto& nodes = skeleton->nodes();
  const auto& order = skeleton->nodeOrder();
  Fuzz::Check(order.size() == nodes.size(), "the node order does not list every node");
  // Marks the nodes met so far. With the sizes equal, refusing a repeat makes the order a
  // permutation: for three nodes, 0, 2, 2 fails at the second 2.
  std::vector<bool> placed(nodes.size(), false);
  for (int n : order) {
    Fuzz::Check(n >= 0 && static_cast<size_t>(n) < nodes.size() && !placed[static_cast<size_t>(n)], "node order");
    int parent = nodes[static_cast<size_t>(n)].parent;
    // -1 marks a root. The node itself is marked only after this test, so one that names itself as
    // parent fails too.
    Fuzz::Check(parent == -1 || (parent >= 0 && static_cast<size_t>(parent) < nodes.size() &&
                                 placed[static_cast<size_t>(parent)]),
                "a child before its parent");
    placed[static_cast<size_t>(n)] = true;
  }
  for (const auto& skin : skeleton->skins()) {
    Fuzz::Check(skin.inverseBindMatrices.size() == skin.joints.size(), "a joint without its matrix");
    for (int j : skin.joints) Fuzz::Check(j >= 0 && static_cast<size_t>(j) < nodes.size(), "a joint out of range");
  }

  const auto& mesh = skeleton->mesh();
  // A negative node stands for no mesh, the one case where the submeshes may be empty.
  Fuzz::Check(mesh.node < 0 || !mesh.submeshes.empty(), "a mesh loaded with nothing to draw");
  for (const auto& animation : skeleton->animations()) {
    for (const auto& channel : animation.channels) {
      Fuzz::Check(channel.sampler >= 0 && static_cast<size_t>(channel.sampler) < animation.samplers.size(),
                  "a channel's sampler out of range");
      const auto& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
      // A glTF cubic spline key holds an in-tangent, a value and an out-tangent, so 4 keys need 12
      // values, otherwise 4.
      const size_t per = sampler.interpolation == Engine::SkeletonInterpolation::CubicSpline ? 3 : 1;
      // The empty test is needed because zero values for zero keys would pass the size comparison.
      Fuzz::Check(!sampler.times.empty() && sampler.values.size() == sampler.times.size() * per,
                  "a channel's sampler without a value for each key");
    }
  }

  // One pose and one state serve all the animations, so each starts from what the one before left.
  Engine::SkeletonPose pose(*skeleton);
  Engine::AnimationState state(skeleton);
  for (const auto& animation : skeleton->animations()) {
    Fuzz::Check(std::isfinite(animation.duration) && animation.duration >= 0, "an animation's duration");
    state.SetAnimation(0, animation.name, true);
    // For a duration of 1 the steps sum to 2.87, past the end; a zero duration repeats the zero
    // step.
    for (float step : {0.0f, 0.37f, animation.duration, 1.5f}) {
      state.Update(step);
      state.Apply(pose);
      pose.UpdateWorld();
      pose.SkinnedPositions();
    }
  }
  return 0;
}
