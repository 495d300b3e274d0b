// hotupdate_slot_content: makes the slot machine's content bundle, "slotmachine", which release
// 1.0.1 publishes beside its module (orvane-publish release --files) and the module downloads.
//
//   hotupdate_slot_content OUT_FOLDER [--version 1.0.2]      writes OUT_FOLDER/slotmachine
//
// 1.0.2's bundle is 1.0.1's with a warmer backdrop, a little change the release sends as a patch.
// The entries are stored, not deflated, so that a patch between two bundles is small (the
// release's compressed copy carries them compressed).
//
// The bundle holds
//   sym_0 … sym_5   the symbol pictures (PNG, 160 × 160), drawn here from shapes
//   backdrop        the screen's backdrop gradient (PNG, 4 × 256)
//   flame           the themed symbol's skeleton (glTF 2.0): a tapered flame on a chain of three
//                   joints, with the animations "sway" (looping idle) and "pulse" (the win)
//   SlotMachine     the template of the machine (SlotMachine.h tells its parts)
// Everything is computed, so the same build gives the same bytes.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/anim/AnimationCurve.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/bundle/TemplateWriter.h"
#include "engine/core/GameObject.h"
#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/data/Signature.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
#include "engine/ui/TextLabel.h"
#include "engine/ui/Texture2D.h"
#include "launcher/slot/CommonSlotReelCurveConfig.h"
#include "launcher/slot/CommonSlotSymbol.h"
#include "launcher/slot/CommonSlotSymbolList.h"
#include "launcher/slot/SlotCommonCreator.h"
#include "launcher/widgets/FlyTool.h"
#include "launcher/widgets/SkelecionGraphicUtil.h"
#include "samples/hotupdate/SlotLayout.h"

namespace {

using Engine::Color;
using Engine::GameObject;
using Engine::RectTransform;
using Engine::Vector2;
namespace Layout = HotUpdate::SlotLayout;

// ---------------------------------------------------------------- pictures

float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Blends all four channels linearly, alpha included: t 0 gives a, t 1 gives b. It does not clamp,
// so a caller must keep t within 0 to 1 to stay between the two colours.
Color Mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// A shape as a signed distance in pixels (negative inside), from the picture's centre, y up.
using Distance = std::function<float(float x, float y)>;

// A symbol picture: the shape filled with a top-to-bottom gradient and a highlight, a dark
// outline, a soft edge; transparent outside.
std::vector<uint8_t> Paint(const Distance& shape, Color light, Color dark) {
  const int side = Layout::PictureSide;
  // The vector starts zeroed, so a pixel skipped below stays fully transparent.
  std::vector<uint8_t> rgba(static_cast<size_t>(side) * side * 4);
  const Color outline{0.08f, 0.05f, 0.12f, 1};
  for (int row = 0; row < side; ++row) {
    for (int col = 0; col < side; ++col) {
      // Distances are taken at pixel centres, hence the half: with a side of 160, column 0 lies at
      // x -79.5 and column 159 at 79.5. The next line flips the rows, since row 0 is the picture's
      // top and shapes have y up.
      const float x = static_cast<float>(col) + 0.5f - side / 2.0f;
      const float y = side / 2.0f - (static_cast<float>(row) + 0.5f);
      const float d = shape(x, y);
      // Half a pixel inside the edge gives 1, the edge itself 0.5, half a pixel outside 0. The
      // value becomes the pixel's alpha below.
      const float inside = Clamp01(0.5f - d);  // one pixel of soft edge
      if (inside <= 0) continue;
      Color c = Mix(dark, light, Clamp01(0.5f + y / side));
      // The highlight is a round spot up and to the left of the centre, at (-22.4, 28.8) with
      // radius 35.2 for a side of 160. It fades linearly to nothing at its rim.
      const float shine = Clamp01(1.0f - std::hypot(x + side * 0.14f, y - side * 0.18f) / (side * 0.22f));
      c = Mix(c, Color::white(), shine * 0.55f);
      // The outline goes on after the highlight so that the shine cannot lighten it. It ramps up
      // between 6 and 5 pixels inside the edge and then holds at 90 percent out to the edge.
      c = Mix(c, outline, Clamp01(d + 6.0f) * 0.9f);  // the last 6 pixels inside the edge
      uint8_t* p = &rgba[(static_cast<size_t>(row) * side + static_cast<size_t>(col)) * 4];
      const Engine::Color32 out = Engine::Color32::From({c.r, c.g, c.b, inside});
      p[0] = out.r;
      p[1] = out.g;
      p[2] = out.b;
      p[3] = out.a;
    }
  }
  return Engine::Texture2D(side, side, std::move(rgba)).EncodeToPNG();
}

// A convex polygon's distance, from its edges' half-planes (exact inside, close enough outside).
Distance Polygon(std::vector<Vector2> corners) {
  // The corners are captured by value because the returned function outlives this call.
  return [corners](float x, float y) {
    // Starts far below any real distance so that the first edge replaces it. The largest edge
    // distance wins, so a point counts as inside only when it is inside every edge; clockwise
    // corners would turn the signs round.
    float d = -1e9f;
    for (size_t i = 0; i < corners.size(); ++i) {
      // The modulo joins the last corner back to the first, closing the outline.
      const Vector2 a = corners[i], b = corners[(i + 1) % corners.size()];
      const float ex = b.x - a.x, ey = b.y - a.y, len = std::hypot(ex, ey);
      // Counter-clockwise corners: the outward normal is (ey, -ex).
      d = std::max(d, ((x - a.x) * ey - (y - a.y) * ex) / len);
    }
    return d;
  };
}

// Puts the corners on a circle at rising angles, which gives the counter-clockwise order Polygon
// relies on. The radius reaches the corners, not the sides, and turn is the first corner's angle
// in radians: a quarter circle, 1.5707963, stands a corner on top.
Distance RegularPolygon(int sides, float radius, float turn) {
  std::vector<Vector2> corners;
  for (int i = 0; i < sides; ++i) {
    const float a = turn + 6.2831853f * static_cast<float>(i) / static_cast<float>(sides);
    corners.push_back({radius * std::cos(a), radius * std::sin(a)});
  }
  return Polygon(std::move(corners));
}

// A picture's place in the returned list is its symbol number: main names them sym_0 onwards and
// the module loads exactly Layout::Symbols of them by those names. Adding, removing or reordering
// pictures therefore has to go together with that constant and the names.
std::vector<std::vector<uint8_t>> SymbolPictures() {
  // 67.2 pixels for a side of 160. The largest shape reaches 1.12 times that, about 75.3, and so
  // stays inside the half side of 80.
  const float r = Layout::PictureSide * 0.42f;
  const auto circle = [r](float x, float y) { return std::hypot(x, y) - r; };
  const auto star = [r](float x, float y) {
    // Measured from straight up, so that one of the star's five points stands on top.
    const float a = std::atan2(y, x) - 1.5707963f;
    const float arm = 0.5f + 0.5f * std::cos(5.0f * a);  // 1 at the points, 0 between them
    // The radius swings between 0.52 r and r; the power above 1 narrows the points, so halfway
    // between point and notch it is only about 0.62 r. This is a difference along the ray and not
    // a true distance, so the outline's width varies along the arms.
    return std::hypot(x, y) - r * (0.52f + 0.48f * std::pow(arm, 2.2f));
  };
  const auto heart = [r](float x, float y) {
    const float s = r * 0.56f;
    // The smaller of two distances joins two shapes: here two overlapping circles make the lobes,
    // and the return below joins them to the tip.
    const float lobes = std::min(std::hypot(x - s * 0.78f, y - s * 0.45f), std::hypot(x + s * 0.78f, y - s * 0.45f)) - s;
    // The corners run counter-clockwise as Polygon needs. The top corner at 0.5 r stays below the
    // notch where the circles meet, at about 0.6 r, so the heart keeps its dip.
    const float tip = Polygon({{-r * 0.93f, r * 0.2f}, {0, -r * 1.0f}, {r * 0.93f, r * 0.2f}, {0, r * 0.5f}})(x, y);
    return std::min(lobes, tip);
  };
  return {
      Paint(circle, {1.0f, 0.45f, 0.45f, 1}, {0.65f, 0.05f, 0.12f, 1}),                      // ruby
      Paint(RegularPolygon(4, r * 1.1f, 1.5707963f), {0.55f, 0.8f, 1.0f, 1}, {0.1f, 0.25f, 0.75f, 1}),  // sapphire
      Paint(RegularPolygon(3, r * 1.12f, 1.5707963f), {0.6f, 1.0f, 0.55f, 1}, {0.05f, 0.5f, 0.15f, 1}),  // emerald
      Paint(star, {1.0f, 0.95f, 0.5f, 1}, {0.85f, 0.5f, 0.05f, 1}),                          // star
      Paint(RegularPolygon(6, r * 1.02f, 0), {0.9f, 0.65f, 1.0f, 1}, {0.4f, 0.1f, 0.6f, 1}),  // amethyst
      Paint(heart, {1.0f, 0.6f, 0.85f, 1}, {0.75f, 0.1f, 0.4f, 1}),                          // heart
  };
}

// Only the top colour depends on the flag; the size and the bottom colour are the same for both
// bundles. Dividing by h - 1 makes row 0 exactly top and row 255 exactly bottom.
std::vector<uint8_t> Backdrop(bool warmer) {
  const int w = 4, h = 256;
  Engine::Texture2D texture(w, h);
  const Color top = warmer ? Color{0.24f, 0.06f, 0.26f, 1} : Color{0.16f, 0.05f, 0.28f, 1};
  const Color bottom{0.02f, 0.02f, 0.08f, 1};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      texture.SetPixel32(x, y, Engine::Color32::From(Mix(top, bottom, static_cast<float>(y) / (h - 1))));
  return texture.EncodeToPNG();
}

// ---------------------------------------------------------------- the flame skeleton (glTF 2.0)

class GltfBuffer {
 public:
  // Appends the values and returns the number of their accessor, which is how the rest of the
  // document refers to them. The count is in elements, not floats: 24 floats of width 3 make 8
  // vertices, so the length must be a multiple of width. glTF wants min and max on positions and
  // on animation times, so those callers pass bounds.
  int Floats(const std::vector<float>& values, const char* type, int width, bool bounds = false) {
    nlohmann::json accessor = Add(values.data(), values.size() * 4, 5126, values.size() / width, type);
    if (bounds) {
      // One low and one high per component, started beyond any value used here so that the first
      // element sets both.
      std::vector<float> lo(width, 1e9f), hi(width, -1e9f);
      for (size_t i = 0; i < values.size(); ++i) {
        lo[i % width] = std::min(lo[i % width], values[i]);
        hi[i % width] = std::max(hi[i % width], values[i]);
      }
      accessor["min"] = lo;
      accessor["max"] = hi;
    }
    accessors.push_back(accessor);
    return static_cast<int>(accessors.size()) - 1;
  }
  // Unsigned bytes, used for the joint numbers: 32 values of width 4 make 8 elements.
  int Bytes(const std::vector<uint8_t>& values, const char* type, int width) {
    accessors.push_back(Add(values.data(), values.size(), 5121, values.size() / width, type));
    return static_cast<int>(accessors.size()) - 1;
  }
  // Unsigned shorts, used for triangle indices; each value is an element of its own.
  int Shorts(const std::vector<uint16_t>& values) {
    accessors.push_back(Add(values.data(), values.size() * 2, 5123, values.size(), "SCALAR"));
    return static_cast<int>(accessors.size()) - 1;
  }

  // Accessors and views refer to each other by position, so entries may only be appended. Flame
  // copies all three members into its document, which must happen after the last addition.
  nlohmann::json accessors = nlohmann::json::array();
  nlohmann::json views = nlohmann::json::array();
  std::vector<uint8_t> data;

 private:
  // Stores one block with a view over it and returns an accessor that the caller still has to
  // append. Padding comes before the block, so each one starts on a multiple of 4 as its floats or
  // shorts need: after a 6-byte block, two zeros would follow.
  nlohmann::json Add(const void* bytes, size_t size, int component, size_t count, const char* type) {
    while (data.size() % 4) data.push_back(0);
    // Taken after the padding, so the view's offset points at the block itself.
    const size_t start = data.size();
    data.resize(start + size);
    std::memcpy(data.data() + start, bytes, size);
    views.push_back({{"buffer", 0}, {"byteOffset", start}, {"byteLength", size}});
    return {{"bufferView", views.size() - 1}, {"componentType", component}, {"count", count}, {"type", type}};
  }
};

// A turn about z as a quaternion in glTF's order x, y, z, w. It uses half the angle, hence 360 and
// not 180: 10 degrees gives about (0, 0, 0.087, 0.996).
std::vector<float> AboutZ(float degrees) {
  const float half = degrees * 3.14159265f / 360.0f;
  return {0, 0, std::sin(half), std::cos(half)};
}

// Fills one buffer with two flame shapes, the bind matrices and the animation keys, then describes
// it in a glTF document with the buffer embedded as base64. Numbers in the document are positions
// in its lists, so the node order there must agree with the animations and the skin.
std::vector<uint8_t> Flame() {
  GltfBuffer b;
  // Rows at y 0, 1, 2, 3 (joint 0, 1, 2 and 2 again); two columns per row.
  auto primitive = [&b](float scale, float lift, int material) {
    // Half widths from the foot to the almost pointed tip; side mirrors them to the left and
    // right.
    const float widths[4] = {0.95f, 0.8f, 0.5f, 0.04f};
    std::vector<float> positions, uvs, weights;
    std::vector<uint8_t> joints;
    for (int row = 0; row < 4; ++row) {
      for (int side = -1; side <= 1; side += 2) {
        // The outer flame's rows come out at 0, 0.95, 1.9 and 2.85, the inner one's at 0.05,
        // 0.639, 1.228 and 1.817.
        const float y = lift + static_cast<float>(row) * scale * 0.95f;
        // The small z step by material keeps the two flames from lying in the same plane.
        positions.insert(positions.end(), {side * widths[row] * scale, y, material * 0.01f});
        uvs.insert(uvs.end(), {side < 0 ? 0.0f : 1.0f, 1.0f - row / 3.0f});
        // This counts within the skin's joint list, not among the nodes: joint 0 is node 1. The
        // top row is capped to 2 because there are only three joints.
        const uint8_t joint = static_cast<uint8_t>(std::min(row, 2));
        joints.insert(joints.end(), {joint, 0, 0, 0});
        // Each vertex hangs wholly on one joint, so the bending shows in the stretch between rows.
        weights.insert(weights.end(), {1, 0, 0, 0});
      }
    }
    std::vector<uint16_t> indices;
    for (uint16_t row = 0; row < 3; ++row) {
      const uint16_t a = row * 2;
      // Two counter-clockwise triangles for each band between rows: the first band gives 0, 1, 3
      // and 0, 3, 2.
      indices.insert(indices.end(), {a, uint16_t(a + 1), uint16_t(a + 3), a, uint16_t(a + 3), uint16_t(a + 2)});
    }
    return nlohmann::json{{"attributes",
                           {{"POSITION", b.Floats(positions, "VEC3", 3, true)},
                            {"TEXCOORD_0", b.Floats(uvs, "VEC2", 2)},
                            {"JOINTS_0", b.Bytes(joints, "VEC4", 4)},
                            {"WEIGHTS_0", b.Floats(weights, "VEC4", 4)}}},
                          {"indices", b.Shorts(indices)},
                          {"material", material}};
  };
  nlohmann::json outer = primitive(1.0f, 0.0f, 0);
  nlohmann::json inner = primitive(0.62f, 0.05f, 1);
  // The matrices are column by column, so the translation sits in the last four numbers. They undo
  // the joints' rest heights of 0, 1 and 2, which come from the node translations below; changing
  // one without the other deforms the resting flame.
  const int bind = b.Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,  //
                             1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1,  //
                             1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -2, 0, 1},
                            "MAT4", 16);

  nlohmann::json animations = nlohmann::json::array();
  auto animation = [&](const char* name, std::vector<std::tuple<int, const char*, std::vector<float>, std::vector<float>>> channels) {
    nlohmann::json samplers = nlohmann::json::array(), targets = nlohmann::json::array();
    for (auto& [node, path, times, values] : channels) {
      // Each channel gets its own times and values. The values must hold one quaternion or one
      // 3-vector per time, as nothing here checks the lengths.
      const int input = b.Floats(times, "SCALAR", 1, true);
      const bool rotation = std::string(path) == "rotation";
      const int output = b.Floats(values, rotation ? "VEC4" : "VEC3", rotation ? 4 : 3);
      // Reads the sampler count before the sampler is appended, so it is the number that sampler
      // is about to get. Swapping these two lines would point each channel one too far.
      targets.push_back({{"sampler", samplers.size()}, {"target", {{"node", node}, {"path", path}}}});
      samplers.push_back({{"input", input}, {"output", output}, {"interpolation", "LINEAR"}});
    }
    animations.push_back({{"name", name}, {"samplers", samplers}, {"channels", targets}});
  };
  auto keys = [](std::initializer_list<float> degrees) {
    std::vector<float> out;
    for (float d : degrees) {
      std::vector<float> q = AboutZ(d);
      out.insert(out.end(), q.begin(), q.end());
    }
    return out;
  };
  // The channels name nodes 2 and 3, the middle and the tip. First and last keys are equal, so the
  // loop closes without a jump. The tip peaks at 0.6 s, after the middle's peak at 0.3 s, which
  // makes it trail; as a child it also carries the middle's turn.
  animation("sway", {{2, "rotation", {0, 0.3f, 0.6f, 0.9f, 1.2f}, keys({0, 10, 0, -10, 0})},
                     {3, "rotation", {0, 0.3f, 0.6f, 0.9f, 1.2f}, keys({-8, 0, 14, 0, -8})}});
  // Scales node 1, the root of the joint chain, so the whole flame swells by 18 percent and
  // returns to its resting size. The module plays this by name on winning rounds and on others
  // alike, for themed symbols in the window.
  animation("pulse", {{1, "scale", {0, 0.3f, 0.6f}, {1, 1, 1, 1.18f, 1.18f, 1.18f, 1, 1, 1}}});

  // Built last, when all accessor numbers are known and the buffer has its final length.
  nlohmann::json doc = {
      {"asset", {{"version", "2.0"}, {"generator", "hotupdate_slot_content"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0, 1}}}}},
      {"nodes",
       {{{"name", "flame"}, {"mesh", 0}, {"skin", 0}},
        {{"name", "base"}, {"children", {2}}},
        {{"name", "middle"}, {"translation", {0, 1, 0}}, {"children", {3}}},
        {{"name", "tip"}, {"translation", {0, 1, 0}}}}},
      {"meshes", {{{"name", "flame"}, {"primitives", {outer, inner}}}}},
      {"materials",
       {{{"name", "glow"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.72, 0.12, 1.0}}}}},
        {{"name", "core"}, {"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 0.32, 0.08, 1.0}}}}}}},
      {"skins", {{{"name", "flame"}, {"joints", {1, 2, 3}}, {"inverseBindMatrices", bind}, {"skeleton", 1}}}},
      {"animations", animations},
      {"accessors", b.accessors},
      {"bufferViews", b.views},
      {"buffers",
       {{{"byteLength", b.data.size()},
         {"uri", "data:application/octet-stream;base64," + Engine::Base64Encode(b.data)}}}},
  };
  const std::string text = doc.dump(1);
  return {text.begin(), text.end()};
}

// ---------------------------------------------------------------- the machine template

GameObject& Ui(Engine::Transform& parent, const char* name, Vector2 size, Vector2 at = {0, 0}) {
  GameObject& object = GameObject::Create(name, GameObject::Kind::UI);
  object.transform().SetParent(&parent, false);
  // The cast relies on the object having been created with Kind::UI just above.
  auto& rect = static_cast<RectTransform&>(object.transform());
  rect.sizeDelta(size);
  rect.anchoredPosition(at);
  return object;
}

Engine::Image& Fill(GameObject& object, Color color, std::string sprite = {}) {
  auto* image = object.AddComponent<Engine::Image>();
  image->color = color;
  image->spriteName = std::move(sprite);
  // Pictures are decoration here and should not catch touches.
  image->raycastTarget = false;
  return *image;
}

Engine::TextLabel& Label(GameObject& object, std::string text, float size, Color color) {
  auto* label = object.AddComponent<Engine::TextLabel>();
  label->text = std::move(text);
  label->fontSize = size;
  label->color = color;
  label->horizontalAlignment = Engine::HorizontalAlignment::Center;
  label->verticalAlignment = Engine::VerticalAlignment::Middle;
  // Keeps a growing number, such as the win, on one line.
  label->wrap = false;
  return *label;
}

// Gives the object a canvas with its own sorting order, so it and its children are drawn apart
// from the machine's canvas: the backdrop below it, the cabinet and the flying label above.
void Sorting(GameObject& object, int32_t order) {
  auto* canvas = object.AddComponent<Engine::Canvas>();
  canvas->overrideSorting = true;
  canvas->sortingOrder = order;
}

// Builds the machine as real objects, has the template writer turn them into JSON and destroys
// them again. The module finds parts by the paths Cabinet/Counter and WinLabel and by the Layout
// names, so renaming an object here breaks the build there.
nlohmann::json BuildMachineTemplate() {
  using namespace Layout;
  GameObject& holder = GameObject::Create("holder");
  holder.SetActive(false);  // nothing built here wakes
  GameObject& root = Ui(holder.transform(), MachineTemplate, {0, 0});
  auto& rootRect = static_cast<RectTransform&>(root.transform());
  rootRect.anchorMin({0, 0});
  rootRect.anchorMax({1, 1});

  GameObject& backdrop = Ui(root.transform(), "Backdrop", {0, 0});
  static_cast<RectTransform&>(backdrop.transform()).anchorMin({0, 0});
  static_cast<RectTransform&>(backdrop.transform()).anchorMax({1, 1});
  // Must be the name main gives the picture in the bundle, as the module's loader looks pictures
  // up by it.
  Fill(backdrop, Color::white(), "backdrop");
  Sorting(backdrop, BackdropOrder);
  Fill(Ui(root.transform(), "Window", {WindowWidth(), WindowHeight()}, {0, WindowCentreY}), {0.93f, 0.9f, 0.98f, 1});

  // An origin without size, at (-360, -60): the centre of the first reel's bottom cell, one cell
  // below the window's lowest row.
  GameObject& reels = Ui(root.transform(), "Reels", {0, 0}, {FirstReelX(), FirstCellY()});

  // One reel: its pivot is the centre of its bottom cell, which lies under the window.
  GameObject& reel = Ui(root.transform(), "ReelTemplate", {CellSide, CellSide * ReelCells});
  // With 5 cells the pivot is at 0.1 of 900 units, 90 up, which is half a cell. Cell positions can
  // then be counted as whole cells from 0.
  static_cast<RectTransform&>(reel.transform()).pivot({0.5f, 0.5f / ReelCells});
  reel.AddComponent<Orvane::CommonSlotSymbolList>();
  reel.SetActive(false);

  GameObject& symbol = Ui(root.transform(), "SymbolTemplate", {CellSide, CellSide});
  auto* cell = symbol.AddComponent<Orvane::CommonSlotSymbol>();
  // sym_0 only fills the place; the module sets the real picture when it places the cells.
  Engine::Image& icon = Fill(Ui(symbol.transform(), "Icon", {PictureSide, PictureSide}), Color::white(), "sym_0");
  GameObject& themed = Ui(symbol.transform(), "Themed", {CellSide, CellSide});
  // The flame stands left of the middle; its multiplier sits in the cell's lower right corner.
  auto* spine = Ui(themed.transform(), "Spine", {130, 150}, {-20, 8}).AddComponent<Engine::SkeletonGraphic>();
  // Both names must match what Flame and main write: the bundle's skeleton entry and one of its
  // animations.
  spine->skeletonDataName = "flame";
  spine->startingAnimation = "sway";
  spine->raycastTarget = false;
  Engine::TextLabel& count =
      Label(Ui(themed.transform(), "Count", {80, 56}, {CellSide / 2 - 30, -CellSide / 2 + 36}), "x2", 46, {0.45f, 0.05f, 0.3f, 1});
  auto* util = themed.AddComponent<Orvane::SkelecionGraphicUtil>();
  util->skelecionGraphic = spine;
  // A cell starts out as a plain symbol; the module switches between icon and themed part.
  themed.SetActive(false);
  // The module asks the cell for its parts by these keys, so they come from the shared Layout
  // names.
  cell->imagesConfig = {{SymbolIcon, &icon}};
  cell->gameObjectsConfig = {{SymbolThemed, &themed}};
  cell->txtsConfig = {{SymbolCount, &count}};
  symbol.SetActive(false);

  auto* creator = root.AddComponent<Orvane::SlotCommonCreator>();
  creator->symbolTemplate = cell;
  creator->reelTemplate = reel.GetComponent<Orvane::CommonSlotSymbolList>();
  creator->ReelParent = &reels.transform();
  creator->reelCount = Reels;
  creator->reelItemCount = ReelCells;
  creator->reelWidth = static_cast<int32_t>(CellSide);
  // Reel r takes 1.4 + 0.25 r seconds, so the fifth and last stops after 2.4.
  creator->showTimeLength = 1.4f;    // the first reel's spin
  creator->reelTimeInterval = 0.25f;  // each further reel spins this much longer
  creator->disappearTimeLength = 0.8f;  // the win label's flight
  // The spin: speeds up, runs, slows past its stop and settles back onto it.
  auto spin = std::make_shared<Engine::AnimationCurve>(std::vector<Engine::Keyframe>{
      {0, 0, 0, 0}, {0.22f, 0.12f, 1.2f, 1.2f}, {0.8f, 0.92f, 1.3f, 1.3f}, {0.91f, 1.025f, 0, 0}, {1, 1, 0, 0}});
  creator->showCurve = spin;
  auto* curves = root.AddComponent<Orvane::CommonSlotReelCurveConfig>();
  curves->curveConfig = {{SpinCurve, spin}};

  // The cabinet over the reels' ends: what spins above and below the window is hidden under it.
  GameObject& cabinet = Ui(root.transform(), "Cabinet", {0, 0});
  Sorting(cabinet, CabinetOrder);
  const Color body{0.36f, 0.08f, 0.3f, 1}, gold{1.0f, 0.78f, 0.25f, 1};
  // The window spans y 30 to 570, and the panels are 1000 wide.
  const float top = WindowCentreY + WindowHeight() / 2, bottom = WindowCentreY - WindowHeight() / 2;
  const float width = WindowWidth() + 2 * CabinetMargin;
  // Spans 570 to 990. A cell at its highest is centred 5 cells above the reel's origin, at 840,
  // and ends at 930, so it stays covered.
  Fill(Ui(cabinet.transform(), "Top", {width, CabinetTop}, {0, top + CabinetTop / 2}), body);
  // Spans -220 to 30, which covers the bottom cell's -150 to 30.
  Fill(Ui(cabinet.transform(), "Bottom", {width, CabinetBottom}, {0, bottom - CabinetBottom / 2}), body);
  for (int side = -1; side <= 1; side += 2)
    Fill(Ui(cabinet.transform(), side < 0 ? "Left" : "Right", {CabinetMargin, WindowHeight()},
            {side * (WindowWidth() + CabinetMargin) / 2, WindowCentreY}),
         body);
  // The extra 16 are the widths of the two side rims, so the corners close. Each rim is centred 4
  // outside the window and leaves the cells uncovered.
  Fill(Ui(cabinet.transform(), "RimTop", {WindowWidth() + 16, 8}, {0, top + 4}), gold);
  Fill(Ui(cabinet.transform(), "RimBottom", {WindowWidth() + 16, 8}, {0, bottom - 4}), gold);
  Fill(Ui(cabinet.transform(), "RimLeft", {8, WindowHeight()}, {-WindowWidth() / 2 - 4, WindowCentreY}), gold);
  Fill(Ui(cabinet.transform(), "RimRight", {8, WindowHeight()}, {WindowWidth() / 2 + 4, WindowCentreY}), gold);
  // Crosses the middle row, the one that pays, and is translucent so the symbols show through.
  Fill(Ui(cabinet.transform(), "Payline", {WindowWidth(), 4}, {0, WindowCentreY}), {1.0f, 0.85f, 0.3f, 0.45f});
  Label(Ui(cabinet.transform(), "Title", {width, 120}, {0, top + 150}), "ORVANE SLOTS", 92, gold);
  // The module rewrites this text when the flying label arrives, and uses its position as the
  // flight's target.
  Label(Ui(cabinet.transform(), "Counter", {width, 80}, {0, bottom - CabinetBottom / 2}), "WIN 0", 60,
        Color::white());

  // Waits inactive and without text until a win; the module then fills it in, shows it and flies
  // it to the counter. It refuses a template whose label has no FlyTool.
  GameObject& win = Ui(root.transform(), "WinLabel", {360, 110}, {0, WindowCentreY});
  Sorting(win, LabelOrder);
  Label(win, "", 84, {1.0f, 0.92f, 0.35f, 1});
  win.AddComponent<Orvane::FlyTool>();
  win.SetActive(false);

  Engine::Result<nlohmann::json> written = Engine::TemplateWriter::Write(root);
  // The holder goes before the result is checked, so a failed write leaves no objects behind
  // either. root must not be used after this.
  Engine::DestroyImmediate(holder);
  // Caught in main, which prints the reason and returns 1.
  if (!written) throw std::runtime_error("SlotMachine template: " + written.error);
  return *written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf("usage: hotupdate_slot_content OUT_FOLDER [--version 1.0.2]\n"
                "  writes OUT_FOLDER/slotmachine, the sample slot machine's content bundle: 1.0.1's, or\n"
                "  with --version 1.0.2 1.0.2's (a warmer backdrop)\n"
                "Exit codes: 0 written, 1 it could not be made or written (the reason is printed), 2 a bad command line\n");
    return 0;
  }
  // Only this exact form selects the second bundle; any other extra argument, even --version
  // 1.0.1, ends with code 2.
  const bool v102 = argc == 4 && std::strcmp(argv[2], "--version") == 0 && std::strcmp(argv[3], "1.0.2") == 0;
  if (argc != 2 && !v102) {
    std::fprintf(stderr, "usage: hotupdate_slot_content OUT_FOLDER [--version 1.0.2] (see --help)\n");
    return 2;
  }
  try {
    Engine::BundleWriter writer;
    writer.deflate = false;
    std::vector<std::vector<uint8_t>> pictures = SymbolPictures();
    // The number in the name is the picture's place in the list, which the module uses as the
    // symbol's number.
    for (size_t i = 0; i < pictures.size(); ++i) writer.AddTexture("sym_" + std::to_string(i), std::move(pictures[i]));
    // The only entry that depends on the version.
    writer.AddTexture("backdrop", Backdrop(v102));
    writer.AddSkeleton("flame", Flame());
    writer.AddTemplate(Layout::MachineTemplate, BuildMachineTemplate());
    // Comes after all the content has been made, so a failure up to here leaves the disk
    // untouched.
    std::filesystem::create_directories(argv[1]);
    writer.WriteFile(std::string(argv[1]) + "/" + Layout::BundleFile);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hotupdate_slot_content: %s\n", e.what());
    return 1;
  }
  return 0;
}
