/*
 * Loads a glTF 2.0 file, text or binary, into a SkeletonData and evaluates the animation curves
 * stored there. LoadFile gathers the bytes and hands them to Load, which has tinygltf parse them
 * and then runs one SkeletonReader over the parsed model. The reader copies out nodes, skins,
 * images, one mesh and the animations, checking indices and byte ranges on the way. Inside it an
 * error is a non-empty string, and Load turns the first one into a failed Result. Sampling is a
 * separate step that needs a sampler's own times and values but not the model.
 */
#include "engine/anim/SkeletonData.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "engine/anim/TinyGltf.h"
#include "engine/platform/Log.h"

namespace Engine {

namespace {

using Floats = std::vector<std::array<float, 4>>;
using UInts = std::vector<std::array<uint32_t, 4>>;

// Keeps an image's encoded bytes as they are; decoding is the UI layer's job. Bytes of a buffer
// view are left alone here: tinygltf does not check the view's range, so the reader copies them
// once it has checked it.
bool KeepImageBytes(tinygltf::Image* image, const int, std::string*, std::string*, int, int, const unsigned char* bytes,
                    int size, void*) {
  // A negative size counts as zero, so the range handed to assign cannot run backwards.
  if (image->bufferView < 0) image->image.assign(bytes, bytes + std::max(size, 0));
  // Tells tinygltf that the image holds encoded bytes rather than pixels.
  image->as_is = true;
  // Success in every case, so an image in an unfamiliar format does not stop the load.
  return true;
}

// std::isfinite is overloaded and cannot be passed to an algorithm by name; this wrapper can.
bool Finite(double v) { return std::isfinite(v); }

// Cuts line breaks and spaces from the end only. tinygltf ends its messages with a line break,
// which would otherwise split the one-line errors built from them.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A validated accessor: `count` elements of `components` values, `stride` bytes apart.
struct View {
  // Points into the model's own buffer; nothing is copied, so a View must not outlive the model.
  const uint8_t* base = nullptr;
  // Distance from the start of one element to the start of the next; at least the element's size,
  // and larger when attributes are interleaved.
  size_t stride = 0;
  size_t count = 0;
  int components = 0;
  // One of tinygltf's component type constants; it decides how the bytes at each element are read.
  int componentType = 0;
  bool normalized = false;
};

// "2.0" → {2, 0}; absent when the text is not a major and a minor number.
std::optional<std::pair<int, int>> ParseVersion(const std::string& text) {
  const char* end = text.data() + text.size();
  int major = 0, minor = 0;
  auto [dot, majorError] = std::from_chars(text.data(), end, major);
  // The end test comes before the dereference: for "2" the number runs to the end of the text and
  // there is no dot to look at.
  if (majorError != std::errc() || dot == end || *dot != '.') return std::nullopt;
  auto [last, minorError] = std::from_chars(dot + 1, end, minor);
  // Anything left after the minor number refuses the text, so "2.0.1" and "2.0b" are both absent
  // rather than cut down to 2.0.
  if (minorError != std::errc() || last != end) return std::nullopt;
  return std::pair{major, minor};
}

// The file's layout is glTF 2's (its version has major number 2 and it needs no later one), and
// it needs no extension: this reader has none, and a file that needs one means something else
// without it.
std::string CheckVersionAndExtensions(const tinygltf::Asset& asset, const std::vector<std::string>& required) {
  std::optional<std::pair<int, int>> version = ParseVersion(asset.version);
  // The minor number is not tested here, so a file marked 2.1 passes unless its minVersion asks
  // for more than 2.0.
  if (!version || version->first != 2) return "glTF version " + asset.version + " is not read (glTF 2.0 is)";
  if (!asset.minVersion.empty()) {
    std::optional<std::pair<int, int>> least = ParseVersion(asset.minVersion);
    // Pairs compare by major number first and then by minor: {2, 1} and {3, 0} are refused, {2, 0}
    // and {1, 0} pass. A minVersion that does not parse is refused too.
    if (!least || *least > std::pair{2, 0})
      return "the file needs glTF " + asset.minVersion + ", and this reader reads glTF 2.0";
  }
  if (required.empty()) return {};
  std::string names;
  for (const std::string& name : required) names += (names.empty() ? "" : ", ") + name;
  return std::string("the file needs the extension") + (required.size() > 1 ? "s " : " ") + names +
         ", which this reader lacks";
}

// Normalises four numbers as a quaternion in x, y, z, w order, the order glTF stores, and gives
// them back as a plain array so that rotations and vectors can share one value type.
std::array<float, 4> Quat(const std::array<float, 4>& v) {
  Quaternion q = Quaternion::Normalize({v[0], v[1], v[2], v[3]});
  return {q.x, q.y, q.z, q.w};
}

}  // namespace

// Turns a parsed tinygltf model into SkeletonData, checking every index and every byte range.
class SkeletonReader {
 public:
  // Keeps a reference, so the model must live as long as the reader does.
  explicit SkeletonReader(const tinygltf::Model& model) : model_(model) {}

  // What the file holds that the reader passed over, one line each, for the log once it has loaded.
  const std::vector<std::string>& passedOver() const { return passedOver_; }

  // Returns an empty string on success, otherwise the first step's complaint. The order matters:
  // skins and animations check their node indices against out.nodes_, and the mesh takes its joint
  // count from out.skins_. On failure out keeps what earlier steps wrote, so the caller has to
  // discard it.
  std::string Read(SkeletonData& out) {
    std::string why;
    if (!(why = ReadNodes(out)).empty()) return why;
    if (!(why = ReadSkins(out)).empty()) return why;
    if (!(why = ReadImages(out)).empty()) return why;
    if (!(why = ReadMesh(out)).empty()) return why;
    return ReadAnimations(out);
  }

 private:
  static std::string Acc(int index) { return "accessor " + std::to_string(index); }

  // Follows an accessor to its buffer view and its buffer, checking each index before using it,
  // then proves that the last element lies inside the view and the view inside the buffer. The
  // readers below rely on this and do their pointer arithmetic without further range checks.
  // `components` lists the element widths the caller can take.
  Result<View> Access(int index, std::initializer_list<int> components) const {
    using R = Result<View>;
    if (index < 0 || static_cast<size_t>(index) >= model_.accessors.size())
      return R::Fail(Acc(index) + " does not exist");
    const tinygltf::Accessor& a = model_.accessors[static_cast<size_t>(index)];
    if (a.sparse.isSparse) return R::Fail(Acc(index) + " is sparse, which is not supported");
    if (a.bufferView < 0 || static_cast<size_t>(a.bufferView) >= model_.bufferViews.size())
      return R::Fail(Acc(index) + " has no buffer view");
    const tinygltf::BufferView& bv = model_.bufferViews[static_cast<size_t>(a.bufferView)];
    if (bv.buffer < 0 || static_cast<size_t>(bv.buffer) >= model_.buffers.size())
      return R::Fail("buffer view " + std::to_string(a.bufferView) + " has no buffer");
    const std::vector<unsigned char>& data = model_.buffers[static_cast<size_t>(bv.buffer)].data;
    int comps = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(a.type));
    int size = tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(a.componentType));
    if (comps <= 0 || size <= 0) return R::Fail(Acc(index) + " has an unknown type");
    if (std::find(components.begin(), components.end(), comps) == components.end())
      return R::Fail(Acc(index) + " has " + std::to_string(comps) + " components per element, not the expected number");
    // Refused before the range test below, where count - 1 would wrap around for a count of zero.
    // It also lets callers take the last element without asking whether there is one.
    if (a.count == 0) return R::Fail(Acc(index) + " is empty");
    const uint64_t element = static_cast<uint64_t>(comps) * static_cast<uint64_t>(size);
    // A byteStride of zero means tightly packed, so the element's own size is the step: 12 bytes
    // for three floats.
    const uint64_t stride = bv.byteStride ? static_cast<uint64_t>(bv.byteStride) : element;
    if (stride < element) return R::Fail(Acc(index) + " has a stride shorter than its element");
    // Comparing the offset first keeps the subtraction from wrapping, and no sum is formed that
    // could overflow.
    if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
      return R::Fail("buffer view " + std::to_string(a.bufferView) + " reads past its buffer");
    // acc.byteOffset + stride * (count - 1) + element <= view length, without overflow.
    const uint64_t length = bv.byteLength;
    // With a view of 100 bytes, an offset of 4, an element of 12 and a stride of 32, (100 - 4 -
    // 12) / 32 gives 2, so count may be at most 3. The third element ends at byte 80; a fourth
    // would end at 112.
    if (a.byteOffset > length || element > length - a.byteOffset ||
        static_cast<uint64_t>(a.count - 1) > (length - a.byteOffset - element) / stride)
      return R::Fail(Acc(index) + " reads past its buffer view");
    View v;
    v.base = data.data() + bv.byteOffset + a.byteOffset;
    v.stride = static_cast<size_t>(stride);
    v.count = a.count;
    v.components = comps;
    v.componentType = a.componentType;
    v.normalized = a.normalized;
    return R::Ok(v);
  }

  // Elements as floats (normalised integers scaled to [0, 1] or [-1, 1]); refuses a value that is
  // not finite.
  Result<Floats> ReadFloats(int index, std::initializer_list<int> components) const {
    using R = Result<Floats>;
    // Access has settled the range and the width; what remains here is the conversion of each
    // component type.
    Result<View> view = Access(index, components);
    if (!view) return R::Fail(view.error);
    const View& v = *view;
    // Slots beyond the accessor's width stay 0, so the result alone no longer tells a
    // three-component value from a four-component one.
    Floats out(v.count, std::array<float, 4>{0, 0, 0, 0});
    for (size_t i = 0; i < v.count; ++i) {
      const uint8_t* p = v.base + i * v.stride;
      // The second bound keeps writes inside the four-slot array however wide the accessor is.
      for (int c = 0; c < v.components && c < 4; ++c) {
        float f = 0;
        switch (v.componentType) {
          // Copied rather than read through a cast pointer, because the checks in Access say
          // nothing of alignment.
          case TINYGLTF_COMPONENT_TYPE_FLOAT: std::memcpy(&f, p + c * 4, 4); break;
          // Normalised 255 becomes 1 and 51 becomes 0.2; without the flag the byte keeps its
          // integer value.
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: f = p[c] / (v.normalized ? 255.0f : 1.0f); break;
          case TINYGLTF_COMPONENT_TYPE_BYTE: {
            float b = static_cast<int8_t>(p[c]);
            // The signed range has one more step below zero than above: -128 / 127 is about
            // -1.008, so it is raised to -1.
            f = v.normalized ? std::max(b / 127.0f, -1.0f) : b;
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t s;
            std::memcpy(&s, p + c * 2, 2);
            f = s / (v.normalized ? 65535.0f : 1.0f);
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t s;
            std::memcpy(&s, p + c * 2, 2);
            // The same clamp as for bytes, here for -32768.
            f = v.normalized ? std::max(s / 32767.0f, -1.0f) : static_cast<float>(s);
            break;
          }
          default: return R::Fail(Acc(index) + " does not hold numbers this reader takes");
        }
        // Only the float case can trip this, since the integer cases always give finite numbers.
        // One bad component refuses the whole accessor.
        if (!std::isfinite(f)) return R::Fail(Acc(index) + " holds a value that is not finite");
        out[i][static_cast<size_t>(c)] = f;
      }
    }
    return R::Ok(std::move(out));
  }

  // Elements as unsigned integers (unsigned byte, short or int only).
  Result<UInts> ReadUInts(int index, std::initializer_list<int> components) const {
    using R = Result<UInts>;
    Result<View> view = Access(index, components);
    if (!view) return R::Fail(view.error);
    const View& v = *view;
    UInts out(v.count, std::array<uint32_t, 4>{0, 0, 0, 0});
    for (size_t i = 0; i < v.count; ++i) {
      const uint8_t* p = v.base + i * v.stride;
      for (int c = 0; c < v.components && c < 4; ++c) {
        uint32_t u = 0;
        // Smaller types widen without loss. The normalized flag plays no part here, and signed or
        // float data is refused instead of converted.
        switch (v.componentType) {
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: u = p[c]; break;
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t s;
            std::memcpy(&s, p + c * 2, 2);
            u = s;
            break;
          }
          case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: std::memcpy(&u, p + c * 4, 4); break;
          default: return R::Fail(Acc(index) + " does not hold unsigned integers");
        }
        out[i][static_cast<size_t>(c)] = u;
      }
    }
    return R::Ok(std::move(out));
  }

  // Copies each node's local transform and links parents to children in one pass, then lists the
  // nodes in an order where a parent comes before its children.
  std::string ReadNodes(SkeletonData& out) const {
    const size_t n = model_.nodes.size();
    // All nodes exist before the loop starts, so a parent can set the link of a child whose index
    // is higher than its own. It also keeps the references taken below valid.
    out.nodes_.resize(n);
    for (size_t i = 0; i < n; ++i) {
      const tinygltf::Node& src = model_.nodes[i];
      SkeletonNode& node = out.nodes_[i];
      const std::string which = "node " + std::to_string(i);
      node.name = src.name;
      auto finite = [](const std::vector<double>& v) { return std::all_of(v.begin(), v.end(), Finite); };
      if (!finite(src.translation) || !finite(src.rotation) || !finite(src.scale) || !finite(src.matrix))
        return which + " holds a value that is not finite";
      // A matrix is split into translation, rotation and scale because animation channels each
      // replace just one of these parts.
      if (src.matrix.size() == 16) {
        Matrix4x4 m;
        for (size_t k = 0; k < 16; ++k) m.m[k] = static_cast<float>(src.matrix[k]);
        m.Decompose(node.translation, node.rotation, node.scale);
      } else if (!src.matrix.empty()) {
        return which + " has a matrix of " + std::to_string(src.matrix.size()) + " numbers";
      }
      // The separate parts are read after the matrix, so where a node carries both, its explicit
      // translation, rotation or scale replaces the decomposed one. An absent part leaves what was
      // there before.
      if (src.translation.size() == 3)
        node.translation = {static_cast<float>(src.translation[0]), static_cast<float>(src.translation[1]),
                            static_cast<float>(src.translation[2])};
      else if (!src.translation.empty()) return which + " has a translation that is not 3 numbers";
      // Normalised on the way in, so the stored rotation does not depend on how exactly the file
      // rounded it.
      if (src.rotation.size() == 4)
        node.rotation = Quaternion::Normalize({static_cast<float>(src.rotation[0]), static_cast<float>(src.rotation[1]),
                                               static_cast<float>(src.rotation[2]), static_cast<float>(src.rotation[3])});
      else if (!src.rotation.empty()) return which + " has a rotation that is not 4 numbers";
      if (src.scale.size() == 3)
        node.scale = {static_cast<float>(src.scale[0]), static_cast<float>(src.scale[1]), static_cast<float>(src.scale[2])};
      else if (!src.scale.empty()) return which + " has a scale that is not 3 numbers";
      for (int child : src.children) {
        if (child < 0 || static_cast<size_t>(child) >= n) return which + " has a child that does not exist";
        if (static_cast<size_t>(child) == i) return which + " is its own child";
        SkeletonNode& c = out.nodes_[static_cast<size_t>(child)];
        // Also catches a child listed twice under the same parent, since the first listing has
        // already set its parent. With one parent at most, the walk below cannot visit a node
        // twice.
        if (c.parent >= 0) return "node " + std::to_string(child) + " has two parents";
        c.parent = static_cast<int>(i);
        node.children.push_back(child);
      }
    }
    // Parents before children; a node never reached from a root sits on a cycle.
    for (size_t i = 0; i < n; ++i)
      if (out.nodes_[i].parent < 0) out.nodeOrder_.push_back(static_cast<int>(i));
    // Breadth-first walk over a list that grows as it is read, hence the index: push_back may move
    // the storage and would invalidate an iterator.
    for (size_t at = 0; at < out.nodeOrder_.size(); ++at)
      for (int child : out.nodes_[static_cast<size_t>(out.nodeOrder_[at])].children) out.nodeOrder_.push_back(child);
    // With nodes 0 and 1 as parent and child, and 2 and 3 as each other's children, the walk
    // starts at 0 alone and ends with two entries out of four.
    if (out.nodeOrder_.size() != n) return "the node hierarchy has a cycle";
    return {};
  }

  // Joints keep the file's order, because a vertex names a joint by its position in this list and
  // not by its node index. Each inverse bind matrix belongs to the joint at the same position.
  std::string ReadSkins(SkeletonData& out) const {
    for (size_t i = 0; i < model_.skins.size(); ++i) {
      const tinygltf::Skin& src = model_.skins[i];
      SkeletonSkin skin;
      skin.name = src.name;
      if (src.joints.empty()) return "skin " + std::to_string(i) + " has no joints";
      // Vertices store joint positions in 16 bits, so the highest position that fits is 65535.
      if (src.joints.size() > 65536) return "skin " + std::to_string(i) + " has too many joints";
      for (int j : src.joints) {
        if (j < 0 || static_cast<size_t>(j) >= out.nodes_.size())
          return "skin " + std::to_string(i) + " names a joint that does not exist";
        skin.joints.push_back(j);
      }
      // Identity stands when the skin names no accessor, which is glTF's own default.
      skin.inverseBindMatrices.assign(skin.joints.size(), Matrix4x4::identity());
      if (src.inverseBindMatrices >= 0) {
        Result<View> view = Access(src.inverseBindMatrices, {16});
        if (!view) return view.error;
        if (view->componentType != TINYGLTF_COMPONENT_TYPE_FLOAT)
          return Acc(src.inverseBindMatrices) + " of inverse bind matrices is not float";
        // More matrices than joints is accepted; those past the last joint are not read.
        if (view->count < skin.joints.size())
          return "skin " + std::to_string(i) + " has fewer inverse bind matrices than joints";
        for (size_t j = 0; j < skin.joints.size(); ++j) {
          // 64 bytes are sixteen floats, copied in file order. The step between matrices is the
          // view's stride, which may be more than 64.
          std::memcpy(skin.inverseBindMatrices[j].m.data(), view->base + j * view->stride, 64);
          for (float f : skin.inverseBindMatrices[j].m)
            if (!std::isfinite(f)) return Acc(src.inverseBindMatrices) + " holds a value that is not finite";
        }
      }
      out.skins_.push_back(std::move(skin));
    }
    return {};
  }

  // Adds exactly one entry per image of the model, so the index ImageOf returns also fits
  // out.images_.
  std::string ReadImages(SkeletonData& out) const {
    for (size_t i = 0; i < model_.images.size(); ++i) {
      const tinygltf::Image& src = model_.images[i];
      // KeepImageBytes has already stored these bytes in the image itself.
      if (src.bufferView < 0) {
        out.images_.push_back({src.mimeType, src.image});
        continue;
      }
      const tinygltf::BufferView& bv = model_.bufferViews[static_cast<size_t>(src.bufferView)];
      const std::vector<unsigned char>& data = model_.buffers[static_cast<size_t>(bv.buffer)].data;
      // The same two-part range test as in Access, made before any byte of the view is touched.
      if (bv.byteOffset > data.size() || bv.byteLength > data.size() - bv.byteOffset)
        return "image " + std::to_string(i) + " reads past its buffer";
      const auto* from = data.data() + bv.byteOffset;
      // A copy, since the model and its buffers are gone once Load returns.
      out.images_.push_back({src.mimeType, std::vector<uint8_t>(from, from + bv.byteLength)});
    }
    return {};
  }

  // The texture's image index, or -1 when the texture is absent or names nothing.
  int ImageOf(const tinygltf::TextureInfo& info) const {
    // A texture using another coordinate set counts as absent, because ReadMesh keeps TEXCOORD_0
    // alone. A missing image is no error; the submesh then has its base colour and no picture.
    if (info.index < 0 || static_cast<size_t>(info.index) >= model_.textures.size() || info.texCoord != 0) return -1;
    int source = model_.textures[static_cast<size_t>(info.index)].source;
    if (source < 0 || static_cast<size_t>(source) >= model_.images.size()) return -1;
    return source;
  }

  // What a primitive of a mode other than triangles draws.
  static std::string ModeName(int mode) {
    switch (mode) {
      case TINYGLTF_MODE_POINTS: return "points";
      case TINYGLTF_MODE_LINE: return "lines";
      case TINYGLTF_MODE_LINE_LOOP: return "a line loop";
      case TINYGLTF_MODE_LINE_STRIP: return "a line strip";
      default: return "mode " + std::to_string(mode);
    }
  }

  // Picks one node with a mesh and merges that mesh's triangle primitives into shared vertex and
  // index arrays, with one submesh for each. Positions, uvs, joints and weights must grow by the
  // same count per primitive, since a single index addresses all four. Not const, because it notes
  // the primitives it passes over.
  std::string ReadMesh(SkeletonData& out) {
    // A mesh has one primitive at least; one without any held a list that was not one.
    for (size_t i = 0; i < model_.meshes.size(); ++i)
      if (model_.meshes[i].primitives.empty()) return "mesh " + std::to_string(i) + " has no primitives";
    int chosen = -1;
    for (size_t i = 0; i < model_.nodes.size(); ++i) {
      const tinygltf::Node& node = model_.nodes[i];
      // Tested for each node, including those that are not chosen, so a dangling mesh or skin
      // index refuses the file.
      if (node.mesh >= 0 && static_cast<size_t>(node.mesh) >= model_.meshes.size())
        return "node " + std::to_string(i) + " names a mesh that does not exist";
      if (node.skin >= 0 && static_cast<size_t>(node.skin) >= model_.skins.size())
        return "node " + std::to_string(i) + " names a skin that does not exist";
      if (node.mesh < 0) continue;
      // The first node with a mesh is taken, and gives way only to the first one that also has a
      // skin. With an unskinned mesh on node 1 and skinned ones on nodes 4 and 6, the choice goes
      // from 1 to 4 and stays there.
      if (chosen < 0 || (node.skin >= 0 && model_.nodes[static_cast<size_t>(chosen)].skin < 0))
        chosen = static_cast<int>(i);
    }
    // No mesh at all is fine: a file may carry just a skeleton and its animations.
    if (chosen < 0) return {};
    const tinygltf::Node& node = model_.nodes[static_cast<size_t>(chosen)];
    SkeletonMesh& mesh = out.mesh_;
    mesh.node = chosen;
    mesh.skin = node.skin;
    const size_t jointCount = mesh.skin >= 0 ? out.skins_[static_cast<size_t>(mesh.skin)].joints.size() : 0;
    const tinygltf::Mesh& src = model_.meshes[static_cast<size_t>(node.mesh)];
    std::string skipped;  // the first primitive passed over, for a mesh left with nothing to draw
    for (size_t p = 0; p < src.primitives.size(); ++p) {
      const tinygltf::Primitive& prim = src.primitives[p];
      const std::string which = "primitive " + std::to_string(p) + " of mesh " + std::to_string(node.mesh);
      // A negative mode means that none was given, and glTF's default is triangles.
      int mode = prim.mode < 0 ? TINYGLTF_MODE_TRIANGLES : prim.mode;
      if (mode < TINYGLTF_MODE_POINTS || mode > TINYGLTF_MODE_TRIANGLE_FAN) return which + " has an unknown mode " + std::to_string(mode);
      if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_TRIANGLE_STRIP && mode != TINYGLTF_MODE_TRIANGLE_FAN) {
        // Points and lines draw nothing in a skinned picture.
        if (skipped.empty()) skipped = which + " draws " + ModeName(mode);
        passedOver_.push_back(which + " draws " + ModeName(mode) + ", not triangles; passed over");
        continue;
      }
      auto attribute = [&](const char* name) {
        auto it = prim.attributes.find(name);
        return it == prim.attributes.end() ? -1 : it->second;
      };
      int position = attribute("POSITION");
      if (position < 0) return which + " has no POSITION";
      Result<Floats> positions = ReadFloats(position, {3});
      if (!positions) return positions.error;
      const size_t count = positions->size();
      // Vertices already added by earlier primitives. The file counts each primitive's indices
      // from zero, so this is added to them when they are stored.
      const size_t base = mesh.positions.size();
      // Keeps base plus any local index within 32 bits.
      if (base + count > std::numeric_limits<uint32_t>::max()) return "the mesh has too many vertices";
      for (const auto& v : *positions) mesh.positions.push_back({v[0], v[1], v[2]});

      // Zeros stand in when the primitive has no texture coordinates, so uvs stays as long as
      // positions.
      Floats uvs(count, std::array<float, 4>{0, 0, 0, 0});
      if (int at = attribute("TEXCOORD_0"); at >= 0) {
        Result<Floats> read = ReadFloats(at, {2});
        if (!read) return read.error;
        if (read->size() != count) return which + ": TEXCOORD_0 and POSITION differ in count";
        uvs = std::move(*read);
      }
      for (const auto& v : uvs) mesh.uvs.push_back({v[0], v[1]});

      UInts joints(count, std::array<uint32_t, 4>{0, 0, 0, 0});
      Floats weights(count, std::array<float, 4>{0, 0, 0, 0});
      int jointsAt = attribute("JOINTS_0"), weightsAt = attribute("WEIGHTS_0");
      // Joints and weights are used only together and only with a skin; otherwise all weights stay
      // 0 and the vertex is bound to no joint.
      if (mesh.skin >= 0 && jointsAt >= 0 && weightsAt >= 0) {
        Result<UInts> j = ReadUInts(jointsAt, {4});
        if (!j) return j.error;
        Result<Floats> w = ReadFloats(weightsAt, {4});
        if (!w) return w.error;
        if (j->size() != count || w->size() != count) return which + ": JOINTS_0, WEIGHTS_0 and POSITION differ in count";
        // A slot of weight 0 may hold any joint index, since it moves nothing; only slots with a
        // weight must name a joint of the skin.
        for (size_t v = 0; v < count; ++v)
          for (size_t k = 0; k < 4; ++k)
            if ((*w)[v][k] != 0 && (*j)[v][k] >= jointCount)
              return which + ": joint index " + std::to_string((*j)[v][k]) + " past the skin's " +
                     std::to_string(jointCount) + " joints";
        joints = std::move(*j);
        weights = std::move(*w);
      }
      for (size_t v = 0; v < count; ++v) {
        std::array<uint16_t, 4> jv{};
        // Unused slots get joint 0, so an unchecked index never reaches the mesh. The others were
        // found to be below the joint count, at most 65536, so the cast to 16 bits loses nothing.
        for (size_t k = 0; k < 4; ++k) jv[k] = weights[v][k] != 0 ? static_cast<uint16_t>(joints[v][k]) : 0;
        mesh.joints.push_back(jv);
        mesh.weights.push_back(weights[v]);
      }

      std::vector<uint32_t> local;
      if (prim.indices >= 0) {
        Result<UInts> read = ReadUInts(prim.indices, {1});
        if (!read) return read.error;
        for (const auto& i : *read) {
          // Compared with this primitive's own count, before base is added; afterwards a bad index
          // could land on another primitive's vertex unnoticed.
          if (i[0] >= count)
            return which + ": index " + std::to_string(i[0]) + " past the vertex count " + std::to_string(count);
          local.push_back(i[0]);
        }
      } else {
        // Without an index accessor the vertices are taken in the order they are stored.
        for (size_t i = 0; i < count; ++i) local.push_back(static_cast<uint32_t>(i));
      }
      SkeletonSubmesh sub;
      sub.firstIndex = mesh.indices.size();
      // Every mode ends up here as separate triangles, moved from the primitive's numbering to the
      // mesh's.
      auto add = [&](uint32_t a, uint32_t b, uint32_t c) {
        for (uint32_t i : {a, b, c}) mesh.indices.push_back(static_cast<uint32_t>(base) + i);
      };
      if (mode == TINYGLTF_MODE_TRIANGLES) {
        if (local.size() % 3 != 0) return which + " has " + std::to_string(local.size()) + " indices, not whole triangles";
        for (size_t i = 0; i + 2 < local.size(); i += 3) add(local[i], local[i + 1], local[i + 2]);
      } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Each odd triangle swaps its first two corners, because a strip's winding alternates:
        // indices 0, 1, 2, 3 give (0, 1, 2) and (2, 1, 3), which face the same way.
        for (size_t i = 0; i + 2 < local.size(); ++i)
          i % 2 == 0 ? add(local[i], local[i + 1], local[i + 2]) : add(local[i + 1], local[i], local[i + 2]);
      } else {
        // All triangles share the first corner: 0, 1, 2, 3 give (0, 1, 2) and (0, 2, 3).
        for (size_t i = 1; i + 1 < local.size(); ++i) add(local[0], local[i], local[i + 1]);
      }
      sub.indexCount = mesh.indices.size() - sub.firstIndex;
      // Without a material the submesh keeps the colour and image it was constructed with.
      if (prim.material >= 0) {
        if (static_cast<size_t>(prim.material) >= model_.materials.size()) return which + " names a material that does not exist";
        const tinygltf::PbrMetallicRoughness& pbr = model_.materials[static_cast<size_t>(prim.material)].pbrMetallicRoughness;
        if (pbr.baseColorFactor.size() != 4 || !std::all_of(pbr.baseColorFactor.begin(), pbr.baseColorFactor.end(), Finite))
          return "material " + std::to_string(prim.material) + " has a bad base colour factor";
        sub.baseColor = {static_cast<float>(pbr.baseColorFactor[0]), static_cast<float>(pbr.baseColorFactor[1]),
                         static_cast<float>(pbr.baseColorFactor[2]), static_cast<float>(pbr.baseColorFactor[3])};
        sub.image = ImageOf(pbr.baseColorTexture);
      }
      mesh.submeshes.push_back(sub);
    }
    // Reached only when every primitive drew points or lines, as an empty primitive list was
    // refused at the top; skipped therefore has text to show.
    if (mesh.submeshes.empty())
      return "mesh " + std::to_string(node.mesh) + " has no triangles to draw (" + skipped + ")";
    return {};
  }

  // Works in two passes per animation: the channels first, to learn how wide each sampler's values
  // must be, then the samplers. Every sampler is kept, used or not, so that the sampler index in a
  // channel stays valid.
  std::string ReadAnimations(SkeletonData& out) const {
    for (size_t a = 0; a < model_.animations.size(); ++a) {
      const tinygltf::Animation& src = model_.animations[a];
      SkeletonAnimation anim;
      // An unnamed animation is called after its index, "animation2" for the third, so it can
      // still be looked up.
      anim.name = src.name.empty() ? "animation" + std::to_string(a) : src.name;
      const std::string which = "animation " + anim.name;

      // What each sampler's values move, from the channels that use it: 3 components a value for
      // a translation or a scale, 4 for a rotation; 0 for a sampler only morph weights use (the
      // mesh has no morph targets, so those channels are passed over) or none does.
      std::vector<int> components(src.samplers.size(), 0);
      std::vector<bool> weights(src.samplers.size(), false);
      for (const tinygltf::AnimationChannel& sc : src.channels) {
        if (sc.target_node < 0) continue;  // a channel may target something other than a node
        if (static_cast<size_t>(sc.target_node) >= out.nodes_.size()) return which + " targets a node that does not exist";
        if (sc.sampler < 0 || static_cast<size_t>(sc.sampler) >= src.samplers.size())
          return which + " names a sampler that does not exist";
        const auto s = static_cast<size_t>(sc.sampler);
        SkeletonChannel channel;
        int wanted = 3;
        if (sc.target_path == "translation") channel.path = SkeletonChannelPath::Translation;
        else if (sc.target_path == "scale") channel.path = SkeletonChannelPath::Scale;
        else if (sc.target_path == "rotation") channel.path = SkeletonChannelPath::Rotation, wanted = 4;
        else {
          // Channels for other paths are dropped, but one for weights leaves a mark so that its
          // sampler is measured by the right rule below.
          weights[s] = weights[s] || sc.target_path == "weights";
          continue;
        }
        // A translation and a scale may share a sampler, both being three numbers wide; a rotation
        // cannot join them.
        if (components[s] != 0 && components[s] != wanted)
          return which + ": sampler " + std::to_string(s) + " serves both rotations and vectors";
        components[s] = wanted;
        channel.node = sc.target_node;
        channel.sampler = sc.sampler;
        anim.channels.push_back(channel);
      }

      for (size_t s = 0; s < src.samplers.size(); ++s) {
        const tinygltf::AnimationSampler& ss = src.samplers[s];
        SkeletonSampler sampler;
        if (ss.interpolation == "LINEAR" || ss.interpolation.empty()) sampler.interpolation = SkeletonInterpolation::Linear;
        else if (ss.interpolation == "STEP") sampler.interpolation = SkeletonInterpolation::Step;
        else if (ss.interpolation == "CUBICSPLINE") sampler.interpolation = SkeletonInterpolation::CubicSpline;
        else return which + " has an unknown interpolation " + ss.interpolation;
        Result<Floats> times = ReadFloats(ss.input, {1});
        if (!times) return times.error;
        for (const auto& t : *times) {
          // Sample searches the times by bisection and needs them in order. Equal neighbours are
          // allowed and make a jump at that moment.
          if (t[0] < 0 || (!sampler.times.empty() && t[0] < sampler.times.back()))
            return which + ": key times must not be negative or go back";
          sampler.times.push_back(t[0]);
        }
        // A cubic spline stores three values per key: the in-tangent, the value itself and the
        // out-tangent. Five keys therefore need 15 values, where the other modes need 5.
        const size_t per = sampler.interpolation == SkeletonInterpolation::CubicSpline ? 3 : 1;
        const size_t keys = sampler.times.size();
        if (components[s] != 0) {
          Result<Floats> values = ReadFloats(ss.output, {3, 4});
          if (!values) return values.error;
          if (values->size() != keys * per)
            return which + ": sampler " + std::to_string(s) + " has " + std::to_string(values->size()) + " values for " +
                   std::to_string(keys) + " keys";
          // The width has to come from the accessor, as ReadFloats pads each element to four
          // slots. The index needs no new test, since ReadFloats has just succeeded with it.
          const int found = model_.accessors[static_cast<size_t>(ss.output)].type == TINYGLTF_TYPE_VEC4 ? 4 : 3;
          if (found != components[s])
            return which + ": sampler " + std::to_string(s) + " serves a " + (components[s] == 4 ? "rotation" : "vector") +
                   " channel, which needs " + std::to_string(components[s]) + " components per value";
          sampler.values = std::move(*values);
        } else if (weights[s]) {
          // One weight per morph target a value; the values themselves are not kept.
          Result<View> values = Access(ss.output, {1});
          if (!values) return values.error;
          // With 10 linear keys and 2 morph targets there are 20 weights, a whole multiple of 10.
          // The divisor cannot be zero, because an empty time accessor was refused.
          if (values->count % (keys * per) != 0)
            return which + ": sampler " + std::to_string(s) + " has " + std::to_string(values->count) + " weights for " +
                   std::to_string(keys) + " keys";
        } else {
          // No channel kept here reads this sampler, so its output need only be a valid accessor.
          // Its values stay empty, and Sample answers that with a neutral value.
          Result<View> values = Access(ss.output, {1, 2, 3, 4});
          if (!values) return values.error;
        }
        // Times are in order, so the last is the largest; the animation lasts as long as its
        // longest sampler.
        anim.duration = std::max(anim.duration, sampler.times.back());
        anim.samplers.push_back(std::move(sampler));
      }
      out.animations_.push_back(std::move(anim));
    }
    return {};
  }

  const tinygltf::Model& model_;
  // One line for each primitive that ReadMesh skipped; Load logs them.
  std::vector<std::string> passedOver_;
};

// Finds the two keys around `time` and blends them by the sampler's mode. Outside the key range
// the first or last value holds. `rotation` decides whether the four numbers are treated as a
// quaternion or slot by slot.
std::array<float, 4> SkeletonSampler::Sample(float time, bool rotation) const {
  const size_t n = times.size();
  const bool cubic = interpolation == SkeletonInterpolation::CubicSpline;
  const size_t per = cubic ? 3 : 1;
  // Too few values for the keys, as with a sampler whose values were not kept, give the identity
  // rotation or a zero vector instead of a read past the end.
  if (n == 0 || values.size() < n * per) return rotation ? std::array<float, 4>{0, 0, 0, 1} : std::array<float, 4>{};
  // For a cubic spline the key's value is the middle one of its three.
  auto value = [&](size_t k) { return values[k * per + (cubic ? 1 : 0)]; };
  // Written as a negation so that a time that is not a number also takes the first key, instead of
  // falling through to the search.
  if (!(time > times[0])) return value(0);
  // With a single key, one of these two tests always returns, so the code below has at least two
  // keys to work with.
  if (time >= times[n - 1]) return value(n - 1);
  // times[k] <= time < times[k + 1], so the interval is never empty.
  const size_t k = static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
  const float dt = times[k + 1] - times[k];
  // Position within the interval, from 0 up to but not including 1.
  const float s = (time - times[k]) / dt;
  std::array<float, 4> a = value(k), b = value(k + 1), r{};
  switch (interpolation) {
    case SkeletonInterpolation::Step: return a;
    case SkeletonInterpolation::Linear: {
      if (!rotation) {
        for (size_t i = 0; i < 4; ++i) r[i] = a[i] + (b[i] - a[i]) * s;
        return r;
      }
      float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
      // A quaternion and its negation are the same rotation. Flipping one end when the dot product
      // is negative makes the blend take the shorter way round.
      if (dot < 0) {
        for (float& f : b) f = -f;
        dot = -dot;
      }
      float wa = 1 - s, wb = s;
      // Nearly equal rotations keep the plain linear weights, because sin0 would approach zero and
      // the division below would lose its precision.
      if (dot < 0.9995f) {
        const float theta0 = std::acos(std::min(dot, 1.0f));
        const float theta = theta0 * s;
        const float sin0 = std::sin(theta0);
        wb = std::sin(theta) / sin0;
        // Equal to sin(theta0 - theta) / sin0, the usual slerp weight. For a dot product of 0 and
        // s of 0.5, theta is 45 degrees and both weights come to about 0.707.
        wa = std::cos(theta) - dot * wb;
      }
      for (size_t i = 0; i < 4; ++i) r[i] = a[i] * wa + b[i] * wb;
      // The linear weights give a result slightly shorter than unit length, so it is normalised
      // again.
      return Quat(r);
    }
    case SkeletonInterpolation::CubicSpline: {
      // glTF's cubic Hermite spline; the tangents are per second, so they scale by the interval.
      const std::array<float, 4>& outTangent = values[k * 3 + 2];
      const std::array<float, 4>& inTangent = values[(k + 1) * 3];
      const float s2 = s * s, s3 = s2 * s;
      // Weights of the left value, left tangent, right value and right tangent. At s = 0.5 they
      // are 0.5, 0.125, 0.5 and -0.125; at s = 0 only the left value counts.
      const float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
      for (size_t i = 0; i < 4; ++i)
        r[i] = h00 * a[i] + h10 * dt * outTangent[i] + h01 * b[i] + h11 * dt * inTangent[i];
      // The spline blends the four numbers separately and drifts from unit length, so a rotation
      // is normalised at the end.
      return rotation ? Quat(r) : r;
    }
  }
  // Reached only by an interpolation value that has no case above.
  return a;
}

Result<std::shared_ptr<SkeletonData>> SkeletonData::Load(std::span<const uint8_t> bytes, std::string name) {
  using R = Result<std::shared_ptr<SkeletonData>>;
  if (bytes.empty()) return R::Fail("Skeleton: no bytes");
  // tinygltf takes the length as an unsigned int, so the size must survive the casts below.
  if (bytes.size() >= std::numeric_limits<uint32_t>::max()) return R::Fail("Skeleton: file too large");
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  // Has to be set before either load call, as images are handed over during parsing.
  loader.SetImageLoader(KeepImageBytes, nullptr);
  std::string err, warn;
  bool ok = false;
  // Binary glTF starts with these four letters; anything else is tried as JSON text.
  const bool binary = bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0;
  // Binary glTF 1.0 held its JSON in another kind of chunk; its header says which version it is.
  if (binary && bytes.size() >= 8) {
    // The version is little-endian in bytes 4 to 7. Putting it together with shifts gives the same
    // number on any host: 2, 0, 0, 0 reads as 2.
    const uint32_t version = uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
    if (version != 2)
      return R::Fail("Skeleton: binary glTF version " + std::to_string(version) + " is not read (glTF 2.0 is)");
  }
  // An exception derived from std::exception becomes an ordinary failure, so callers need only
  // look at the Result.
  try {
    if (binary)
      ok = loader.LoadBinaryFromMemory(&model, &err, &warn, bytes.data(), static_cast<unsigned int>(bytes.size()), "");
    else
      ok = loader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<unsigned int>(bytes.size()), "");
  } catch (const std::exception& e) {
    return R::Fail(std::string("Skeleton: ") + e.what());
  }
  if (!ok) {
    // Without a file system tinygltf says only this of a buffer named by a path.
    if (err.find("FS callback") != std::string::npos) err = "a buffer names an external file, which is not read";
    return R::Fail("Skeleton: " + (err.empty() ? std::string("not a glTF file") : Trimmed(err)));
  }
  // tinygltf drops a part it cannot read (a primitive without attributes, say) and goes on; what
  // it says of one refuses the file, which would otherwise load without it.
  if (!err.empty()) return R::Fail("Skeleton: " + Trimmed(err));
  if (std::string refused = CheckVersionAndExtensions(model.asset, model.extensionsRequired); !refused.empty())
    return R::Fail("Skeleton: " + refused);

  std::shared_ptr<SkeletonData> data(new SkeletonData());
  data->name(std::move(name));
  SkeletonReader reader(model);
  std::string refused = reader.Read(*data);
  // The partly filled data is released here, so no caller sees it.
  if (!refused.empty()) return R::Fail("Skeleton: " + refused);
  // Logged only after success; a refused file reports its one error and nothing else.
  for (const std::string& line : reader.passedOver()) Log::Warning("Skeleton " + data->name() + ": " + line);
  return R::Ok(std::move(data));
}

// Reads the whole file into memory and passes it on. The name is the file's own without directory
// or last extension: "models/fox.run.glb" gives "fox.run". An empty file opens without trouble and
// is refused by Load.
Result<std::shared_ptr<SkeletonData>> SkeletonData::LoadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Result<std::shared_ptr<SkeletonData>>::Fail("Skeleton: cannot read " + path);
  // The extra parentheses round the first argument keep the line from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Load(bytes, std::filesystem::path(path).stem().string());
}

// Returns the first match in file order, or null. The pointer refers to an element of animations_,
// so it is good only while this SkeletonData lives and that list is unchanged.
const SkeletonAnimation* SkeletonData::FindAnimation(std::string_view name) const {
  for (const SkeletonAnimation& a : animations_)
    if (a.name == name) return &a;
  return nullptr;
}

// Node names need not be unique or present: the lowest index with the name wins, and an empty name
// finds the first unnamed node. The result is -1 when nothing matches.
int SkeletonData::FindNode(std::string_view name) const {
  for (size_t i = 0; i < nodes_.size(); ++i)
    if (nodes_[i].name == name) return static_cast<int>(i);
  return -1;
}

}  // namespace Engine
