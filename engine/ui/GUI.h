#pragma once
// The immediate-mode GUI: what a component's OnGUI draws, each frame, over everything else.
//
//   void OnGUI() override {
//     GUIStyle style = GUI::skin().label;           // a copy of the skin's label style
//     style.normal.textColor = Color::black();
//     style.fontSize = 15;
//     GUILayout::BeginArea({10, 10, Screen::width() - 20.0f, Screen::height() - 20.0f});
//     scroll = GUILayout::BeginScrollView(scroll);  // clamped to the content: +infinity shows the end
//     GUILayout::Label(text, style);
//     GUILayout::EndScrollView();
//     GUILayout::EndArea();
//   }
//
// Coordinates are screen pixels with the origin at the top-left corner, y down.
//
// Passes: every frame the GUI phase (engine/loop/Application.h, step 9) calls every running
// component's OnGUI twice: first with GUI::eventType() Layout, which measures (a scroll view learns
// the size of its content there), then with Repaint, which places and records what is drawn, the
// draw list. The renderer draws that list last, after the canvases and the camera's post-effects,
// each text clipped to the area or scroll view around it. Each OnGUI call starts at the top-left of
// the screen; groups it leaves open are closed after it (logged as an error).
//
// Layout: inside an area or scroll view, controls stack top to bottom, each as wide as the group.
// An area takes no room in its parent; its rectangle is relative to the group around it. A scroll
// view fills the rest of its parent's height, draws no scroll bars, and shows its content moved by
// the scroll position. A label is as tall as its lines (at least one), plus its style's padding;
// with wordWrap its lines break at its width (TextLayout.h).
//
// Main thread only. GUI calls outside OnGUI measure as the Layout pass does and draw nothing.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/core/Math.h"
#include "engine/platform/Export.h"
#include "engine/ui/Font.h"
#include "engine/ui/TextLayout.h"

namespace Engine {

// Space inside a control's rectangle, pixels.
struct ORVANE_API RectOffset {
  int32_t left = 0;
  int32_t right = 0;
  int32_t top = 0;
  int32_t bottom = 0;
};

// How a control draws its text. Copy a skin's style to change it for one call.
struct ORVANE_API GUIStyle {
  struct State {
    Color textColor = Color::black();
  };
  State normal;                    // the only state drawn: no control here is hovered or pressed
  std::shared_ptr<Font> font;      // nullptr: the skin's font, else the default stack
  int32_t fontSize = 0;            // pixels; 0 or less: the skin's defaultFontSize
  bool wordWrap = false;           // break lines at the control's width
  HorizontalAlignment alignment = HorizontalAlignment::Left;
  RectOffset padding;              // between the control's rectangle and its text
};

// The styles the controls use when a call names none.
struct ORVANE_API GUISkin {
  std::shared_ptr<Font> font;      // nullptr: the default stack (Font::DefaultStack)
  int32_t defaultFontSize = 13;    // pixels, for styles whose fontSize is 0
  GUIStyle label = [] {            // white, wrapping text with 2 px of padding at the sides
    GUIStyle s;
    s.normal.textColor = Color::white();
    s.wordWrap = true;
    s.padding = {2, 2, 1, 2};
    return s;
  }();
};

enum class GUIEventType { Layout, Repaint };

// One text of the draw list: glyphs placed in pixels and the rectangle they are clipped to.
struct ORVANE_API GUIDrawText {
  TextLayout layout;  // glyph positions relative to (left, top)
  float left = 0;     // pixels from the screen's left edge
  float top = 0;      // pixels from the screen's top edge
  Color color;
  Rect clip;          // screen pixels, top-left origin: only glyph pixels inside it are drawn
};

class ORVANE_API GUI {
 public:
  // The current skin; changes apply from the next control drawn.
  static GUISkin& skin();
  // Layout or Repaint while OnGUI runs; Layout outside it.
  static GUIEventType eventType();

  // What the last Repaint pass recorded, in drawing order; the renderer draws it.
  static const std::vector<GUIDrawText>& drawList();

  // ---- the frame loop's GUI phase (installed when this library loads)
  // Both passes over every running component's OnGUI.
  static void RunPasses();
  // Forgets the draw list, the measurements and the skin (tests).
  static void Reset();
};

class ORVANE_API GUILayout {
 public:
  // A fixed area for the controls that follow, until EndArea.
  static void BeginArea(Rect rect);
  static void EndArea();

  // A view over content that may be larger than it, until EndScrollView. Returns the scroll
  // position clamped to the content: x and y from 0 to (content size − view size, at least 0);
  // NaN counts as 0. The Layout pass, which measures the content, returns the position as given
  // (NaN as 0); the Repaint pass clamps it to what the Layout pass measured.
  static Vector2 BeginScrollView(Vector2 scrollPosition);
  static void EndScrollView();

  // A text; with the skin's label style unless one is given.
  static void Label(std::string_view text);
  static void Label(std::string_view text, const GUIStyle& style);
};

}  // namespace Engine
