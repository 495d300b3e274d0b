#include "engine/ui/GUI.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/Scene.h"
#include "engine/loop/Application.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"

namespace Engine {
namespace {

enum class GroupKind { Screen, Area, ScrollView };

// An open area or scroll view: where its controls go and what they may draw on.
struct Group {
  GroupKind kind = GroupKind::Screen;
  float left = 0;     // content origin, screen pixels (a scroll view's is moved by its position)
  float top = 0;
  float width = 0;    // of each control
  float height = 0;   // the group's own height (a scroll view's: its view's)
  float cursor = 0;   // top of the next control, from `top`
  float widest = 0;   // widest control so far
  Rect clip;          // screen pixels
  int scrollIndex = -1;
};

struct GuiState {
  GUISkin skin;
  bool inPass = false;
  GUIEventType type = GUIEventType::Layout;
  std::vector<Group> groups;  // [0] the screen
  // Content sizes of scroll views by their order in a pass: the Layout pass's, read by Repaint.
  std::vector<Vector2> measured;
  int scrollViews = 0;  // begun in this pass
  std::vector<GUIDrawText> building, drawn;
  // Labels laid out in the last two rounds of passes, by what they were laid out from: a label
  // that stays the same from frame to frame is shaped once.
  struct Laid {
    TextLayout layout;
    uint64_t round = 0;
  };
  std::unordered_map<std::string, Laid> laid;
  uint64_t round = 0;
};

GuiState& G() {
  static GuiState state;
  return state;
}

Rect Intersect(Rect a, Rect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

Group ScreenGroup() {
  Group g;
  g.width = static_cast<float>(std::max(0, Screen::width()));
  g.height = static_cast<float>(std::max(0, Screen::height()));
  g.clip = {0, 0, g.width, g.height};
  return g;
}

Group& Current() {
  GuiState& s = G();
  if (s.groups.empty()) s.groups.push_back(ScreenGroup());
  return s.groups.back();
}

// Takes a control's room in the current group; returns its rectangle.
Rect Place(float width, float height) {
  Group& g = Current();
  const Rect r{g.left, g.top + g.cursor, width, height};
  g.cursor += height;
  g.widest = std::max(g.widest, width);
  return r;
}

float Finite(float v) { return std::isnan(v) ? 0.0f : v; }

void CloseScrollView() {
  GuiState& s = G();
  const Group view = s.groups.back();
  s.groups.pop_back();
  if (view.scrollIndex >= 0 && s.type == GUIEventType::Layout) {
    if (s.measured.size() <= static_cast<size_t>(view.scrollIndex)) s.measured.resize(static_cast<size_t>(view.scrollIndex) + 1);
    s.measured[static_cast<size_t>(view.scrollIndex)] = {view.widest, view.cursor};
  }
}

// Closes what a finished OnGUI call left open, and starts the next one at the screen.
void ResetGroups() {
  GuiState& s = G();
  if (s.groups.size() > 1) {
    Log::Error("GUILayout: an OnGUI call left " + std::to_string(s.groups.size() - 1) +
               " area or scroll view open; closed after it");
    while (s.groups.size() > 1) {
      if (s.groups.back().kind == GroupKind::ScrollView) CloseScrollView();
      else s.groups.pop_back();
    }
  }
  s.groups.clear();
  s.groups.push_back(ScreenGroup());
}

const bool guiPhaseInstalled = [] {
  Application::SetPhaseHandler(FramePhase::GUI, [] { GUI::RunPasses(); });
  return true;
}();

}  // namespace

GUISkin& GUI::skin() { return G().skin; }

GUIEventType GUI::eventType() { return G().inPass ? G().type : GUIEventType::Layout; }

const std::vector<GUIDrawText>& GUI::drawList() { return G().drawn; }

void GUI::RunPasses() {
  (void)guiPhaseInstalled;
  GuiState& s = G();
  for (GUIEventType type : {GUIEventType::Layout, GUIEventType::Repaint}) {
    s.type = type;
    s.inPass = true;
    s.scrollViews = 0;
    s.building.clear();
    if (type == GUIEventType::Layout) s.measured.clear();
    ResetGroups();
    Scene::CallOnGUI(ResetGroups);
    s.inPass = false;
  }
  s.drawn.swap(s.building);
  s.building.clear();
  s.type = GUIEventType::Layout;
  std::erase_if(s.laid, [&](const auto& entry) { return entry.second.round + 1 < s.round; });
  ++s.round;
}

void GUI::Reset() {
  GuiState& s = G();
  s = GuiState{};
}

void GUILayout::BeginArea(Rect rect) {
  Group& parent = Current();
  Group area;
  area.kind = GroupKind::Area;
  area.left = parent.left + Finite(rect.x);
  area.top = parent.top + Finite(rect.y);
  area.width = std::max(0.0f, Finite(rect.width));
  area.height = std::max(0.0f, Finite(rect.height));
  area.clip = Intersect(parent.clip, {area.left, area.top, area.width, area.height});
  G().groups.push_back(area);
}

void GUILayout::EndArea() {
  GuiState& s = G();
  if (s.groups.size() < 2 || s.groups.back().kind != GroupKind::Area) {
    Log::Error("GUILayout: EndArea without a matching BeginArea");
    return;
  }
  s.groups.pop_back();
}

Vector2 GUILayout::BeginScrollView(Vector2 scrollPosition) {
  GuiState& s = G();
  const int index = s.inPass ? s.scrollViews++ : -1;
  Group& parent = Current();
  // The view fills the rest of its parent, as wide as the parent's controls.
  const float height = std::max(0.0f, parent.height - parent.cursor);
  const Rect view = Place(parent.width, height);
  const Rect parentClip = parent.clip;

  Vector2 position{Finite(scrollPosition.x), Finite(scrollPosition.y)};
  if (s.inPass && s.type == GUIEventType::Repaint) {
    const Vector2 content =
        static_cast<size_t>(index) < s.measured.size() ? s.measured[static_cast<size_t>(index)] : Vector2::zero();
    position.x = std::clamp(position.x, 0.0f, std::max(0.0f, content.x - view.width));
    position.y = std::clamp(position.y, 0.0f, std::max(0.0f, content.y - view.height));
  }
  Group g;
  g.kind = GroupKind::ScrollView;
  g.left = view.x - position.x;
  g.top = view.y - position.y;
  g.width = view.width;
  g.height = view.height;
  g.clip = Intersect(parentClip, view);
  g.scrollIndex = index;
  s.groups.push_back(g);
  return position;
}

void GUILayout::EndScrollView() {
  GuiState& s = G();
  if (s.groups.size() < 2 || s.groups.back().kind != GroupKind::ScrollView) {
    Log::Error("GUILayout: EndScrollView without a matching BeginScrollView");
    return;
  }
  CloseScrollView();
}

void GUILayout::Label(std::string_view text) { Label(text, GUI::skin().label); }

void GUILayout::Label(std::string_view text, const GUIStyle& style) {
  GuiState& s = G();
  const GUISkin& skin = s.skin;
  const float width = Current().width;
  const int32_t size = style.fontSize > 0 ? style.fontSize : skin.defaultFontSize;
  TextBox box;
  box.width = std::max(0.0f, width - static_cast<float>(style.padding.left + style.padding.right));
  box.horizontal = style.alignment;
  box.wrap = style.wordWrap;
  const std::vector<std::shared_ptr<Font>> fonts = TextLayout::StackWith(style.font ? style.font : skin.font);
  std::string key(text);
  auto add = [&key](const auto& value) { key.append(reinterpret_cast<const char*>(&value), sizeof value); };
  key.push_back('\0');
  add(size), add(box.width), add(box.horizontal), add(box.wrap);
  for (const std::shared_ptr<Font>& font : fonts) add(font ? font->GetInstanceID() : 0);
  GuiState::Laid& laid = s.laid[key];
  if (laid.round == 0 || laid.layout.fonts.empty()) laid.layout = TextLayout::Make(text, fonts, static_cast<float>(size), box);
  laid.round = s.round + 1;
  TextLayout layout = laid.layout;
  const float lines = static_cast<float>(std::max<size_t>(1, layout.lines.size()));
  const float height = lines * layout.metrics.lineHeight() + static_cast<float>(style.padding.top + style.padding.bottom);
  float textWidth = 0;
  for (const TextLayout::Line& line : layout.lines) textWidth = std::max(textWidth, line.width);
  // Without wrapping a line may be wider than the group: the content is then as wide as it.
  const float controlWidth =
      std::max(width, style.wordWrap ? 0.0f : textWidth + static_cast<float>(style.padding.left + style.padding.right));
  const Rect r = Place(controlWidth, height);
  if (!s.inPass || s.type != GUIEventType::Repaint || layout.glyphs.empty()) return;
  const Rect clip = Current().clip;
  // Only what can show is recorded.
  if (r.y >= clip.y + clip.height || r.y + r.height <= clip.y || clip.width <= 0) return;
  GUIDrawText draw;
  draw.left = r.x + static_cast<float>(style.padding.left);
  draw.top = r.y + static_cast<float>(style.padding.top);
  draw.color = style.normal.textColor;
  draw.clip = clip;
  draw.layout = std::move(layout);
  s.building.push_back(std::move(draw));
}

}  // namespace Engine
