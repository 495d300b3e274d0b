#include "Console.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "engine/core/GameObject.h"
#include "engine/core/Scene.h"
#include "engine/platform/Screen.h"
#include "engine/ui/GUI.h"
#include "launcher/widgets/ConsoleToScreen.h"

#ifndef HOTUPDATE_VERSION
#define HOTUPDATE_VERSION "0.0.0"
#endif

namespace HotUpdate {
namespace {

// The console, drawn as the newest ConsoleLines lines of its text in the band at the bottom of
// the screen, light on the dark screen; its font scales with the screen as the canvases do.
class LogBand : public ConsoleToScreen {
 protected:
  void OnGUI() override {
    using namespace Engine;
    const float w = static_cast<float>(Screen::width()), h = static_cast<float>(Screen::height());
    const float scale = std::min(w / 1080, h / 1920);
    const float band = ConsoleBand * scale, margin = 24 * scale;
    // The text ends in a line feed: the newest lines follow the (ConsoleLines + 1)-th one from the end.
    const std::string& text = logStr();
    size_t from = text.size();
    for (int seen = 0; seen <= ConsoleLines && from > 0; ++seen) {
      const size_t found = text.rfind('\n', from - 1);
      if (found == std::string::npos) {
        from = 0;
        break;
      }
      from = seen < ConsoleLines ? found : found + 1;
    }
    std::string_view newest(text);
    newest = newest.substr(from);
    if (!newest.empty() && newest.back() == '\n') newest.remove_suffix(1);
    GUILayout::BeginArea({margin, h - band + margin / 2, w - 2 * margin, band - margin});
    GUIStyle style = GUI::skin().label;
    style.normal.textColor = {0.72f, 0.78f, 0.9f, 1};
    style.fontSize = std::max(1, static_cast<int32_t>(fontSize * scale + 0.5f));
    style.wordWrap = false;  // a long line is cut at the band's edge
    GUILayout::Label(newest, style);
    GUILayout::EndArea();
  }
};

}  // namespace

void ShowConsole() {
  if (std::string_view(HOTUPDATE_VERSION) == "1.0.0") return;
  Engine::GameObject& console = Engine::GameObject::Create("Console");
  console.AddComponent<LogBand>()->fontSize = 26;
  Engine::DontDestroyOnLoad(console);
}

}  // namespace HotUpdate
