#pragma once
// SkeletonData: a skinned, animated model read from glTF 2.0 (".gltf" JSON with embedded
// buffers, or ".glb"), held as an asset by std::shared_ptr and shared by every graphic that shows
// it. It keeps what a 2D skeletal graphic needs:
//
//   nodes       the node hierarchy with each node's rest (setup) translation, rotation and scale
//   skins       joints (node indices) and their inverse bind matrices
//   mesh        the first skinned mesh of the file (the first mesh when none is skinned): positions,
//               TEXCOORD_0, JOINTS_0 / WEIGHTS_0, triangle indices and, per primitive, the base
//               colour factor and base-colour image. Primitives of points or lines are passed
//               over with a warning ("Skeleton hero: primitive 1 of mesh 0 draws lines, not
//               triangles; passed over"); a mesh left without triangles refuses the file
//   images      the encoded bytes of the images that base colours use; the UI layer decodes them
//   animations  by name: translation / rotation / scale channels with LINEAR (rotation by slerp),
//               STEP and CUBICSPLINE samplers; duration = the latest key time of its samplers.
//               Morph-weight channels are passed over (the mesh keeps no morph targets)
//
//   Result<std::shared_ptr<SkeletonData>> data = SkeletonData::Load(bytes, "hero");
//   if (!data) return Log::Error(data.error);   // "Skeleton: accessor 3 reads past its buffer view"
//
// Everything is checked on reading: a truncated file, an index or accessor out of range, a NaN, a
// cycle in the hierarchy, a part tinygltf could not read, a version other than 2.x (glTF 1.0 is
// laid out otherwise), an extension the file requires (this reader has none) refuse the file with
// an error text; nothing in it is trusted. External
// files (buffers or images named by a path) are never read. An animation without a name is named
// "animation" + its index.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/Matrix4x4.h"
#include "engine/core/Math.h"
#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/platform/Export.h"

namespace Engine {

struct ORVANE_API SkeletonNode {
  std::string name;
  int parent = -1;                                // index of the parent node; -1 at a root
  std::vector<int> children;
  Vector3 translation;                            // rest pose
  Quaternion rotation = Quaternion::identity();   // rest pose
  Vector3 scale = Vector3::one();                 // rest pose
};

struct ORVANE_API SkeletonSkin {
  std::string name;
  std::vector<int> joints;                        // node indices
  std::vector<Matrix4x4> inverseBindMatrices;     // one per joint (identity when the file has none)
};

// One glTF primitive's share of the mesh: triangles [firstIndex, firstIndex + indexCount).
struct ORVANE_API SkeletonSubmesh {
  size_t firstIndex = 0;
  size_t indexCount = 0;
  Color baseColor = Color::white();  // the material's base colour factor (white without material)
  int image = -1;                    // index into SkeletonData::images() of the base-colour texture; -1 none
};

struct ORVANE_API SkeletonMesh {
  int node = -1;                                   // the node that holds the mesh; -1 without a mesh
  int skin = -1;                                   // that node's skin; -1 when the mesh is not skinned
  std::vector<Vector3> positions;
  std::vector<Vector2> uvs;                        // TEXCOORD_0 (0, 0 where a primitive has none)
  std::vector<std::array<uint16_t, 4>> joints;     // JOINTS_0, indices into the skin's joints
  std::vector<std::array<float, 4>> weights;       // WEIGHTS_0 (all 0 where a primitive has none)
  std::vector<uint32_t> indices;                   // triangles, into positions
  std::vector<SkeletonSubmesh> submeshes;
};

struct ORVANE_API SkeletonImage {
  std::string mimeType;        // "image/png", "image/jpeg" or as the file says
  std::vector<uint8_t> bytes;  // encoded
};

enum class SkeletonInterpolation { Linear, Step, CubicSpline };
enum class SkeletonChannelPath { Translation, Rotation, Scale };

struct ORVANE_API SkeletonSampler {
  SkeletonInterpolation interpolation = SkeletonInterpolation::Linear;
  std::vector<float> times;                  // key times in seconds, non-decreasing, at least one
  // Per key one value, or for CUBICSPLINE three (in-tangent, value, out-tangent). Vectors use
  // x, y, z; rotations x, y, z, w. Empty for a sampler that no node channel uses (one for morph
  // weights): no channel names it.
  std::vector<std::array<float, 4>> values;

  // The value at `time` (clamped to the first and last key). `rotation` makes LINEAR a slerp
  // and normalises the result.
  std::array<float, 4> Sample(float time, bool rotation) const;
};

struct ORVANE_API SkeletonChannel {
  int node = 0;
  SkeletonChannelPath path = SkeletonChannelPath::Translation;
  int sampler = 0;  // into the animation's samplers
};

struct ORVANE_API SkeletonAnimation {
  std::string name;
  float duration = 0;  // seconds: the latest key time of its samplers
  std::vector<SkeletonSampler> samplers;
  std::vector<SkeletonChannel> channels;
};

class ORVANE_API SkeletonData : public Object, public std::enable_shared_from_this<SkeletonData> {
 public:
  // Reads glTF bytes: GLB when they start with "glTF", JSON otherwise. `name` becomes the
  // asset's name. Errors start with "Skeleton: ".
  static Result<std::shared_ptr<SkeletonData>> Load(std::span<const uint8_t> bytes, std::string name = {});
  // Reads a file whole and loads it, named after the file's stem.
  static Result<std::shared_ptr<SkeletonData>> LoadFile(const std::string& path);

  const std::vector<SkeletonNode>& nodes() const { return nodes_; }
  // Parents before children: the order in which world matrices are made.
  const std::vector<int>& nodeOrder() const { return nodeOrder_; }
  const std::vector<SkeletonSkin>& skins() const { return skins_; }
  const SkeletonMesh& mesh() const { return mesh_; }
  const std::vector<SkeletonImage>& images() const { return images_; }
  const std::vector<SkeletonAnimation>& animations() const { return animations_; }

  // The first animation of that name, or nullptr.
  const SkeletonAnimation* FindAnimation(std::string_view name) const;
  // The first node of that name, or -1.
  int FindNode(std::string_view name) const;

 private:
  friend class SkeletonReader;
  SkeletonData() = default;

  std::vector<SkeletonNode> nodes_;
  std::vector<int> nodeOrder_;
  std::vector<SkeletonSkin> skins_;
  SkeletonMesh mesh_;
  std::vector<SkeletonImage> images_;
  std::vector<SkeletonAnimation> animations_;
};

}  // namespace Engine
