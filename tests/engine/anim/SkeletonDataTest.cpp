/*
 * Checks the skeleton reader from file bytes to posed vertices: what a good glTF file turns into,
 * what its animations give at chosen times, and which files are refused with which words. Good
 * data comes from the rig fixture and the assimp test models; bad data is mostly the fixture's
 * JSON with one thing changed, turned back into bytes for SkeletonData::Load. New numbers enter
 * such a document as a base64 buffer with a view and an accessor over it, so a broken value takes
 * the same road as a good one.
 */
#include "engine/anim/SkeletonData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>

#include "engine/anim/SkeletonPose.h"
#include "engine/platform/Log.h"
#include "SkeletonTestFiles.h"

using namespace Engine;
using SkeletonTest::Fixture;
using SkeletonTest::ReadBytes;
using nlohmann::json;

namespace {

using Value = std::array<float, 4>;

// Compares component by component, so a quaternion with all signs turned round fails although it
// stands for the same rotation. Vectors of three are compared with a fourth component of 0.
void ExpectNear(const Value& got, const Value& want, float eps = 1e-4f) {
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], eps) << "component " << i;
}

// The value of `animation`'s first channel at `time`.
Value SampleAt(const SkeletonData& data, const char* animation, float time) {
  const SkeletonAnimation* a = data.FindAnimation(animation);
  if (!a || a->channels.empty()) {
    // ASSERT macros return nothing and so cannot be used in a function with a result. The failure
    // is recorded here and zeros go back, which lets the caller run on.
    ADD_FAILURE() << "no animation " << animation;
    return {};
  }
  const SkeletonChannel& c = a->channels[0];
  // The channel knows its sampler by index and what it moves by path. Sample has to be told about
  // rotations, since those are expected to stay unit quaternions while other values are mixed as
  // plain numbers.
  return a->samplers[static_cast<size_t>(c.sampler)].Sample(time, c.path == SkeletonChannelPath::Rotation);
}

TEST(SkeletonDataTest, ReadsSimpleSkinOfAssimpTestModels) {
  ASSERT_STRNE(ORVANE_SIMPLE_SKIN, "") << "install assimp-testmodels (scripts/setup.sh)";
  auto loaded = SkeletonData::LoadFile(ORVANE_SIMPLE_SKIN);
  ASSERT_TRUE(loaded) << loaded.error;
  // The first star opens the load result, the second the pointer inside it; `loaded` has to stay
  // in scope for as long as `data` is used.
  const SkeletonData& data = **loaded;
  EXPECT_EQ(data.name(), "simple_skin");
  ASSERT_EQ(data.nodes().size(), 3u);
  EXPECT_EQ(data.nodes()[2].parent, 1);
  EXPECT_TRUE(Vector3::Near(data.nodes()[1].translation, {0, 1, 0}));
  ASSERT_EQ(data.skins().size(), 1u);
  EXPECT_EQ(data.skins()[0].joints, (std::vector<int>{1, 2}));
  // at(row, column): the translation sits in column 3, so these two lines read x = -0.5 and y =
  // -1.
  EXPECT_FLOAT_EQ(data.skins()[0].inverseBindMatrices[1].at(0, 3), -0.5f);
  EXPECT_FLOAT_EQ(data.skins()[0].inverseBindMatrices[1].at(1, 3), -1.0f);
  EXPECT_EQ(data.mesh().node, 0);
  EXPECT_EQ(data.mesh().skin, 0);
  EXPECT_EQ(data.mesh().positions.size(), 10u);
  EXPECT_EQ(data.mesh().indices.size(), 24u);
  EXPECT_FLOAT_EQ(data.mesh().weights[4][0], 0.5f);

  // One unnamed animation: twelve rotation keys of node 2, every half second.
  ASSERT_EQ(data.animations().size(), 1u);
  // The reader makes up a name from the index, which lets an animation without one be found by
  // name, as SampleAt does below.
  EXPECT_EQ(data.animations()[0].name, "animation0");
  // The last key's time, not the number of keys times the step: (12 - 1) × 0.5 = 5.5.
  EXPECT_FLOAT_EQ(data.animations()[0].duration, 5.5f);
  ExpectNear(SampleAt(data, "animation0", 1.0f), {0, 0, 0.7071f, 0.7071f}, 2e-3f);
  // Halfway between the rest and the key at 0.5 s (about 45 degrees): about 22.5 degrees.
  ExpectNear(SampleAt(data, "animation0", 0.25f), {0, 0, std::sin(11.25f * Mathf::Deg2Rad), std::cos(11.25f * Mathf::Deg2Rad)},
             2e-3f);

  // Posed at 1 s, node 2 (at y = 1) turned 90 degrees: vertex 8 (0, 2), all on joint 1, skinned
  // through its inverse bind matrix (translation -0.5, -1) lands at (-1, 0.5).
  SkeletonPose pose(data);
  auto v = SampleAt(data, "animation0", 1.0f);
  pose.local()[2].rotation = {v[0], v[1], v[2], v[3]};
  // Changing a local rotation does not reach the world matrices by itself; they must be worked out
  // again before the skinned positions are read.
  pose.UpdateWorld();
  // Step by step: (0, 2) plus (-0.5, -1) is (-0.5, 1); a quarter turn to the left makes it (-1,
  // -0.5); the joint's own place (0, 1) brings it to (-1, 0.5).
  Vector3 p = pose.SkinnedPositions()[8];
  EXPECT_NEAR(p.x, -1.0f, 2e-3f);
  EXPECT_NEAR(p.y, 0.5f, 2e-3f);
}

// The same rig is stored as text and as binary, and both have to give the same structure. The
// trace names the file in a failure, as the checks themselves are identical.
TEST(SkeletonDataTest, FixtureStructureFromGltfAndGlb) {
  for (const char* file : {"rig.gltf", "rig.glb"}) {
    SCOPED_TRACE(file);
    auto data = SkeletonTest::Rig(file);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->FindNode("hip"), 1);
    EXPECT_EQ(data->FindNode("arm"), 2);
    EXPECT_EQ(data->FindNode("nobody"), -1);
    EXPECT_EQ(data->nodes()[2].parent, 1);
    EXPECT_EQ(data->nodeOrder().size(), 3u);
    const SkeletonMesh& mesh = data->mesh();
    EXPECT_EQ(mesh.node, 0);
    EXPECT_EQ(mesh.positions.size(), 6u);
    EXPECT_EQ(mesh.indices.size(), 12u);
    ASSERT_EQ(mesh.submeshes.size(), 1u);
    EXPECT_EQ(mesh.submeshes[0].baseColor, (Color{1, 0, 0, 1}));
    // -1 stands for no image, as it does for an unknown node in FindNode above.
    EXPECT_EQ(mesh.submeshes[0].image, -1);
    // A vertex names its joint by the place in the skin's joint list, not by node index: 1 is the
    // skin's second joint.
    EXPECT_EQ(mesh.joints[5][0], 1);
    EXPECT_FLOAT_EQ(mesh.uvs[4].y, 0.0f);
    EXPECT_FLOAT_EQ(data->skins()[0].inverseBindMatrices[1].at(1, 3), -1.0f);

    // Collected into one list so that a mismatch shows all names and lengths at once. The order
    // matters too: later tests edit animations by index, 0 for slide, 1 for turn and 3 for wave.
    std::vector<std::pair<std::string, float>> durations;
    for (const auto& a : data->animations()) durations.emplace_back(a.name, a.duration);
    EXPECT_EQ(durations, (std::vector<std::pair<std::string, float>>{
                             {"slide", 2.0f}, {"turn", 1.0f}, {"blink", 1.5f}, {"wave", 2.0f}, {"nod", 1.0f}}));
  }
}

// Times lie on keys, between them and outside them. For blink, 0.4999 and 0.5 stand on either side
// of a key, because a step holds the old value right up to the next key. For wave, the weights of
// the two end values add up to 1 (at s = 0.25 they are 0.84375 and 0.15625), which is why y stays
// 1 throughout.
TEST(SkeletonDataTest, SamplesLinearStepAndCubicSplineAtKeysAndBetween) {
  auto data = SkeletonTest::Rig();
  ASSERT_TRUE(data);
  const float s = std::sqrt(0.5f);
  // A quaternion holds the sine and cosine of half the angle: a 45 degree turn needs those of 22.5
  // degrees, and a 90 degree turn has sqrt(0.5) for both.
  const float s45 = std::sin(22.5f * Mathf::Deg2Rad), c45 = std::cos(22.5f * Mathf::Deg2Rad);
  struct Case {
    const char* animation;
    float time;
    Value want;
  } cases[] = {
      {"slide", 0.0f, {0, 0, 0, 0}},
      {"slide", 0.5f, {1, 0, 0, 0}},
      {"slide", 1.0f, {2, 0, 0, 0}},
      {"slide", 1.5f, {2, 2, 0, 0}},
      {"slide", 2.0f, {2, 4, 0, 0}},
      {"slide", 3.0f, {2, 4, 0, 0}},   // past the last key: held
      {"slide", -1.0f, {0, 0, 0, 0}},  // before the first: the first
      {"turn", 0.5f, {0, 0, s45, c45}},  // slerp: 45 degrees, unit length
      // A quarter of the way: 22.5 degrees (a normalised lerp would give 0.1874, 0.9823).
      {"turn", 0.25f, {0, 0, std::sin(11.25f * Mathf::Deg2Rad), std::cos(11.25f * Mathf::Deg2Rad)}},
      {"turn", 1.0f, {0, 0, s, s}},
      {"blink", 0.25f, {1, 1, 1, 0}},
      {"blink", 0.4999f, {1, 1, 1, 0}},
      {"blink", 0.5f, {2, 2, 2, 0}},
      {"blink", 1.49f, {2, 2, 2, 0}},
      {"blink", 1.5f, {3, 3, 3, 0}},
      // Hermite over [0, 2] from (0,1,0) with out-tangent (3,0,0) to (4,1,0) with in-tangent 0;
      // tangents scale by the 2 s interval. s = 0.25: 0.140625*2*3 + 0.15625*4 = 1.46875.
      {"wave", 0.0f, {0, 1, 0, 0}},
      {"wave", 0.5f, {1.46875f, 1, 0, 0}},
      {"wave", 1.0f, {2.75f, 1, 0, 0}},  // s = 0.5: 0.125*2*3 + 0.5*4
      {"wave", 2.0f, {4, 1, 0, 0}},
      // Flat tangents: halfway the Hermite mix is 1/2 : 1/2, normalised to 45 degrees.
      {"nod", 0.5f, {0, 0, s45, c45}},
      {"nod", 1.0f, {0, 0, s, s}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.animation << " at " << c.time);
    ExpectNear(SampleAt(*data, c.animation, c.time), c.want);
  }
}

// The fixture's JSON, to break in one place.
json RigJson() {
  std::vector<uint8_t> bytes = ReadBytes(Fixture("rig.gltf"));
  return json::parse(bytes.begin(), bytes.end());
}

// Packs three bytes into 24 bits and writes them as four letters of 6 bits each. A short last
// group is filled with zero bits and marked with '=': the single byte 0x4D gives "TQ==", and 0x4D
// 0x61 gives "TWE=". No bytes give an empty string.
std::string Base64(const std::vector<uint8_t>& bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = static_cast<uint32_t>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<uint32_t>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= bytes[i + 2];
    out += table[(n >> 18) & 63];
    out += table[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? table[n & 63] : '=';
  }
  return out;
}

// Adds a buffer, a view and an accessor over `values` (packed as `T`); returns the accessor index.
template <class T>
int AddAccessor(json& doc, const std::vector<T>& values, int componentType, const char* type) {
  // The caller must keep T and componentType in step: the tests pair uint8_t with 5121, uint16_t
  // with 5123 and float with 5126.
  std::vector<uint8_t> bytes(values.size() * sizeof(T));
  // The values are copied as they lie in memory, so the host has to be little-endian, as glTF
  // buffers are.
  std::memcpy(bytes.data(), values.data(), bytes.size());
  // Any type other than the three named counts as four components, which fits VEC4 but not
  // matrices. The count below is values over width: 18 floats as VEC3 make 6.
  int width = std::string(type) == "SCALAR" ? 1 : std::string(type) == "VEC2" ? 2 : std::string(type) == "VEC3" ? 3 : 4;
  // Buffer, view and accessor are added in this order because each refers to the one before by its
  // index, the size of the list less one. Adding at the end leaves the indices already in the
  // document valid.
  doc["buffers"].push_back({{"byteLength", bytes.size()}, {"uri", "data:application/octet-stream;base64," + Base64(bytes)}});
  doc["bufferViews"].push_back({{"buffer", doc["buffers"].size() - 1}, {"byteLength", bytes.size()}});
  doc["accessors"].push_back({{"bufferView", doc["bufferViews"].size() - 1},
                              {"componentType", componentType},
                              {"count", values.size() / static_cast<size_t>(width)},
                              {"type", type}});
  return static_cast<int>(doc["accessors"].size()) - 1;
}

std::vector<uint8_t> Bytes(const json& doc) {
  std::string text = doc.dump();
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A file of Debian's assimp-testmodels, by its path under the models folder.
std::string AssimpModel(const std::string& path) {
  EXPECT_STRNE(ORVANE_ASSIMP_MODELS, "") << "install assimp-testmodels (scripts/setup.sh)";
  return std::string(ORVANE_ASSIMP_MODELS) + "/" + path;
}

// A .gltf file with the buffers it names beside it carried inside, as data addresses: the reader
// never opens another file.
std::vector<uint8_t> Embedded(const std::string& path) {
  std::vector<uint8_t> text = ReadBytes(path);
  json doc = json::parse(text.begin(), text.end());
  // Keeps the closing slash. For a path without a slash, find_last_of gives npos, npos + 1 wraps
  // to 0 and the folder is empty, so the buffer's name is used as it is.
  const std::string folder = path.substr(0, path.find_last_of('/') + 1);
  for (json& buffer : doc["buffers"]) {
    const std::string uri = buffer.value("uri", "");
    // rfind from position 0 matches only at the very start. Buffers that already carry their data,
    // and those without an address, stay as they are.
    if (!uri.empty() && uri.rfind("data:", 0) != 0)
      buffer["uri"] = "data:application/octet-stream;base64," + Base64(ReadBytes(folder + uri));
  }
  return Bytes(doc);
}

TEST(SkeletonDataTest, RefusesBadAndHostileFilesWithAnError) {
  // JSON has no way to write NaN, so it goes in as raw float bytes through AddAccessor.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<uint8_t> glb = ReadBytes(Fixture("rig.glb"));
  std::vector<uint8_t> gltf = ReadBytes(Fixture("rig.gltf"));
  auto edited = [](auto edit) {
    // A fresh copy for each case, so that one case's damage cannot leak into the next.
    json doc = RigJson();
    edit(doc);
    return Bytes(doc);
  };
  // The return type must be spelled out: without it the lambda would return a copy, and the edits
  // made through it would be lost.
  auto primitive = [](json& doc) -> json& { return doc["meshes"][0]["primitives"][0]; };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;  // a part of the error text
  } cases[] = {
      {"no bytes", {}, "no bytes"},
      {"not JSON", Bytes(json("hello")) , "Skeleton: "},
      {"truncated text", std::vector<uint8_t>(gltf.begin(), gltf.begin() + static_cast<long>(gltf.size() / 2)), "Skeleton: "},
      {"truncated binary", std::vector<uint8_t>(glb.begin(), glb.begin() + 100), "Skeleton: "},
      {"binary chunk longer than the file",
       [&] {
         auto b = glb;
         // A .glb starts with a 12-byte header, so bytes 12 to 15 hold the first chunk's length,
         // low byte first: 0xFFFFFFF0 here. Being so near the 32-bit limit, it would wrap round to
         // 4 if the 20 bytes before the chunk's data were added in 32 bits.
         b[12] = 0xF0, b[13] = 0xFF, b[14] = 0xFF, b[15] = 0xFF;
         return b;
       }(),
       "Skeleton: "},
      {"accessor count past its view", edited([&](json& d) { d["accessors"][0]["count"] = 1000; }), "reads past its buffer view"},
      {"accessor offset past its view", edited([&](json& d) { d["accessors"][0]["byteOffset"] = 4000000000u; }),
       "reads past its buffer view"},
      {"view past its buffer", edited([&](json& d) { d["bufferViews"][0]["byteLength"] = 1u << 30; }), "reads past its buffer"},
      {"accessor that does not exist", edited([&](json& d) { primitive(d)["attributes"]["TEXCOORD_0"] = 99; }),
       "accessor 99 does not exist"},
      {"index past the vertex count",
       edited([&](json& d) { primitive(d)["indices"] = AddAccessor<uint16_t>(d, {0, 1, 6}, 5123, "SCALAR"); }),
       "index 6 past the vertex count 6"},
      {"NaN position",
       edited([&](json& d) {
         std::vector<float> p(18, 0.0f);
         // Eighteen floats are six vertices, the fixture's own count, so nothing but the value is
         // wrong. Element 7 is the y of vertex 2 (2 × 3 + 1).
         p[7] = nan;
         primitive(d)["attributes"]["POSITION"] = AddAccessor<float>(d, p, 5126, "VEC3");
       }),
       "not finite"},
      {"NaN key time",
       edited([&](json& d) { d["animations"][0]["samplers"][0]["input"] = AddAccessor<float>(d, {0, nan, 2}, 5126, "SCALAR"); }),
       "not finite"},
      {"key times going back",
       edited([&](json& d) { d["animations"][0]["samplers"][0]["input"] = AddAccessor<float>(d, {0, 2, 1}, 5126, "SCALAR"); }),
       "go back"},
      {"joint past the skin's joints",
       edited([&](json& d) {
         std::vector<uint8_t> j(24, 0);
         // Four joint indices a vertex for six vertices make 24; element 8 is the first index of
         // vertex 2.
         j[8] = 5;
         primitive(d)["attributes"]["JOINTS_0"] = AddAccessor<uint8_t>(d, j, 5121, "VEC4");
       }),
       "joint index 5 past the skin's 2 joints"},
      {"values for too few keys",
       edited([&](json& d) { d["animations"][3]["samplers"][0]["output"] = d["animations"][0]["samplers"][0]["output"]; }),
       "has 3 values for 2 keys"},
      {"rotation channel with vectors",
       edited([&](json& d) {
         d["animations"][1]["samplers"][0]["output"] = AddAccessor<float>(d, {0, 0, 0, 1, 1, 1}, 5126, "VEC3");
       }),
       "needs 4 components"},
      {"hierarchy cycle", edited([&](json& d) { d["nodes"][2]["children"] = {1}; }), "cycle"},
      {"child that does not exist", edited([&](json& d) { d["nodes"][1]["children"] = {7}; }), "child that does not exist"},
      {"two parents", edited([&](json& d) { d["nodes"][0]["children"] = {2}; }), "two parents"},
      {"skin joint that does not exist", edited([&](json& d) { d["skins"][0]["joints"] = {1, 9}; }), "joint that does not exist"},
      {"channel node that does not exist", edited([&](json& d) { d["animations"][0]["channels"][0]["target"]["node"] = 9; }),
       "targets a node that does not exist"},
      {"too few inverse bind matrices", edited([&](json& d) { d["skins"][0]["joints"] = {1, 2, 0}; }),
       "fewer inverse bind matrices"},
      {"image view past its buffer",
       edited([&](json& d) {
         d["bufferViews"].push_back({{"buffer", 0}, {"byteLength", 1 << 20}});
         // The image is only listed and no material is pointed at it, so the refusal shows that
         // images are checked even when nothing draws them.
         d["images"] = {{{"bufferView", d["bufferViews"].size() - 1}, {"mimeType", "image/png"}}};
       }),
       "image 0 reads past its buffer"},
      {"extension the reader lacks",
       edited([&](json& d) { d["extensionsUsed"] = d["extensionsRequired"] = {"KHR_texture_transform"}; }),
       "needs the extension KHR_texture_transform, which this reader lacks"},
      {"primitives not a list", edited([&](json& d) { d["meshes"][0]["primitives"] = json::object(); }),
       "mesh 0 has no primitives"},
      {"no primitives", edited([&](json& d) { d["meshes"][0]["primitives"] = json::array(); }), "mesh 0 has no primitives"},
      {"a primitive that is no object", edited([&](json& d) { d["meshes"][0]["primitives"].push_back(7); }),
       "Primitive"},
      {"a primitive without attributes", edited([&](json& d) { d["meshes"][0]["primitives"].push_back({{"mode", 4}}); }),
       "'attributes' property is missing"},
      // A path outside is never read: there is no file system behind the reader.
      {"external buffer", edited([&](json& d) { d["buffers"][0]["uri"] = "/etc/passwd"; }), "external file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = SkeletonData::Load(c.bytes, "bad");
    ASSERT_FALSE(loaded);
    // Every refusal must open with "Skeleton: " and also contain the case's own text, so a file
    // turned down for another reason fails here. Cases that list just the prefix accept any
    // reason.
    EXPECT_EQ(loaded.error.rfind("Skeleton: ", 0), 0u) << loaded.error;
    EXPECT_NE(loaded.error.find(c.error), std::string::npos) << loaded.error;
  }
}

// Morph weights have nothing to move in a skeleton's mesh: their channels are passed over, and
// the animation keeps its length and its other channels.
TEST(SkeletonDataTest, MorphWeightChannelsArePassedOverAndTheirAnimationsLoad) {
  auto cube = SkeletonData::Load(Embedded(AssimpModel("glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf")));
  ASSERT_TRUE(cube) << cube.error;
  const SkeletonAnimation* square = (*cube)->FindAnimation("Square");
  ASSERT_NE(square, nullptr);
  EXPECT_TRUE(square->channels.empty());
  EXPECT_NEAR(square->duration, 4.2f, 1e-4f);  // its last key: the weights' times count

  // Beside a node channel, on a sampler of its own: two weights a key, as two morph targets take.
  json doc = RigJson();
  // This reference stays good while AddAccessor works on `doc`, because only the buffer, view and
  // accessor lists grow, not the animations.
  json& slide = doc["animations"][0];
  const int input = slide["samplers"][0]["input"];
  // Shares the key times slide already has, so the length cannot change: six weights over three
  // keys are two a key.
  slide["samplers"].push_back({{"input", input}, {"output", AddAccessor<float>(doc, {0, 1, 0.5f, 0.5f, 1, 0}, 5126, "SCALAR")}});
  // Sampler 1 is the one just added, which relies on slide having had a single sampler before.
  slide["channels"].push_back({{"sampler", 1}, {"target", {{"node", 0}, {"path", "weights"}}}});
  auto loaded = SkeletonData::Load(Bytes(doc));
  ASSERT_TRUE(loaded) << loaded.error;
  const SkeletonAnimation* a = (*loaded)->FindAnimation("slide");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->channels.size(), 1u);
  EXPECT_EQ(a->channels[0].path, SkeletonChannelPath::Translation);
  EXPECT_FLOAT_EQ(a->duration, 2.0f);

  // Weights whose count is no whole number of values a key are still refused.
  slide["samplers"][1]["output"] = AddAccessor<float>(doc, {0, 1, 0.5f, 0.5f}, 5126, "SCALAR");
  // Four does not divide by three keys. The count is checked even though the channel itself would
  // be passed over.
  auto uneven = SkeletonData::Load(Bytes(doc));
  ASSERT_FALSE(uneven);
  EXPECT_NE(uneven.error.find("has 4 weights for 3 keys"), std::string::npos) << uneven.error;
}

// glTF 1.0 lays its file out otherwise (objects by id, not lists): read as 2.0 it would be empty.
TEST(SkeletonDataTest, RefusesOtherVersionsOfGltfNamingTheVersion) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* error;
  } cases[] = {
      {"glTF 1.0", ReadBytes(AssimpModel("glTF/BoxTextured-glTF-Embedded/BoxTextured.gltf")), "glTF version 1.0"},
      {"binary glTF 1.0", ReadBytes(AssimpModel("glTF/BoxTextured-glTF-Binary/BoxTextured.glb")), "binary glTF version 1"},
      {"a later major version", [] { json d = RigJson(); d["asset"]["version"] = "3.0"; return Bytes(d); }(), "glTF version 3.0"},
      {"a later least version", [] { json d = RigJson(); d["asset"]["version"] = "2.1"; d["asset"]["minVersion"] = "2.1"; return Bytes(d); }(),
       "needs glTF 2.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto loaded = SkeletonData::Load(c.bytes, "old");
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error.find(c.error), std::string::npos) << loaded.error;
    // The message has to name both the version found and the one that is read.
    EXPECT_NE(loaded.error.find("2.0"), std::string::npos) << "says what is read: " << loaded.error;
  }
  json unversioned = RigJson();
  unversioned["asset"].erase("version");
  EXPECT_FALSE(SkeletonData::Load(Bytes(unversioned)));
  // A later minor version of 2 keeps the 2.0 layout.
  json later = RigJson();
  later["asset"]["version"] = "2.1";
  // The least version decides: 2.1 with a minVersion of 2.0 loads, while the same 2.1 with a
  // minVersion of 2.1 is refused in the table above.
  later["asset"]["minVersion"] = "2.0";
  auto loaded = SkeletonData::Load(Bytes(later));
  EXPECT_TRUE(loaded) << loaded.error;
}

// Points and lines draw nothing in a skinned picture: such a primitive is passed over with a
// warning, and a mesh left without triangles refuses the file.
TEST(SkeletonDataTest, PrimitivesOfPointsOrLinesArePassedOverAndAMeshOfOnlyThoseIsRefused) {
  std::vector<std::string> warnings;
  int sink = Log::AddSink([&](const LogEntry& e) {
    if (e.type == LogType::Warning) warnings.push_back(e.message);
  });
  // Indexed by the file's number. The first four are the words the error must contain; the last
  // three load, so their entries only fill the list.
  const char* modes[] = {"points", "lines", "a line loop", "a line strip", "triangles", "triangles", "triangles"};
  for (int n = 0; n <= 6; ++n) {
    const std::string file = "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_0" + std::to_string(n) + ".gltf";
    SCOPED_TRACE(file);
    auto loaded = SkeletonData::Load(Embedded(AssimpModel(file)), "mode");
    if (n < 4) {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error.find("mesh 0 has no triangles"), std::string::npos) << loaded.error;
      EXPECT_NE(loaded.error.find(modes[n]), std::string::npos) << loaded.error;
    } else {
      ASSERT_TRUE(loaded) << loaded.error;
      // Whichever triangle mode the file uses, the mesh must come out as a plain list: 2 × 3 = 6
      // indices.
      EXPECT_EQ((*loaded)->mesh().indices.size(), 6u) << "two triangles of a square";
    }
  }
  // A refused file gives its reason in the error alone; the warning is kept for files that still
  // load.
  EXPECT_TRUE(warnings.empty());

  json doc = RigJson();
  // A copy, not a reference: the mode is changed on the copy, and the fixture's own primitive must
  // go on drawing triangles.
  json lines = doc["meshes"][0]["primitives"][0];
  lines["mode"] = 1;
  doc["meshes"][0]["primitives"].push_back(lines);
  auto loaded = SkeletonData::Load(Bytes(doc), "hero");
  // The sink writes into `warnings` and has to be gone before that vector is. It is removed ahead
  // of the assert below, since a failed assert leaves the test at once.
  Log::RemoveSink(sink);
  ASSERT_TRUE(loaded) << loaded.error;
  // The same 12 indices and single submesh as the untouched rig: the primitive passed over leaves
  // nothing behind.
  EXPECT_EQ((*loaded)->mesh().indices.size(), 12u);
  EXPECT_EQ((*loaded)->mesh().submeshes.size(), 1u);
  // Comparing whole lists also proves that there was just one warning. Its text carries the name
  // given to Load and the index of the primitive within its mesh.
  EXPECT_EQ(warnings, (std::vector<std::string>{"Skeleton hero: primitive 1 of mesh 0 draws lines, not triangles; passed over"}));
}

}  // namespace
