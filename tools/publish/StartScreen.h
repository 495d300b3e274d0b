#pragma once
// The package's start screen: the bundle "uigamestart" and the two pictures the start screen
// shows in place of its defaults.
//
// The built-in template is made from a live scene-object tree by TemplateWriter:
//
//   uigamestart   full-screen UI object (anchors 0..1, no offsets)
//                 UIGameStart {logo: Logo#Image, bg: Bg#Image}
//                 StartLanguage {config: "welcome", "loading" in two languages}
//     Bg          Image stretched over the screen, dark blue until startBg.png is shown
//     Logo        Image 400 x 200 in the upper middle (anchor (0.5, 0.75)), until startLogo.png
//
// A start-screen folder replaces it: DIR/uigamestart.json in the template JSON form (Template.h),
// plus any DIR/*.png, *.jpg, *.jpeg, added to the bundle as textures under their file names (so
// images can name them in "spriteName").

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace Orvane::Publish {

// The built-in template's JSON form.
nlohmann::json BuiltInStartScreen();

// Makes the template live under an inactive holder (so nothing wakes) and takes it down again;
// throws PublishError naming `source` when it cannot be loaded (unknown component type, a field
// of the wrong kind, a reference that names nothing) or has no UIGameStart with both images set.
void CheckStartScreen(const nlohmann::json& tree, const std::string& source);

// The bundle "uigamestart": the built-in template, or the one in `folder` with its textures.
std::vector<uint8_t> MakeStartScreenBundle(const std::optional<std::filesystem::path>& folder);

// Generated pictures (PNG): a 1080 x 1920 gradient background and a 400 x 200 logo.
std::vector<uint8_t> GeneratedBackground();
std::vector<uint8_t> GeneratedLogo();

// True when the bytes decode as a PNG or JPEG picture.
bool IsPicture(const std::vector<uint8_t>& bytes);

}  // namespace Orvane::Publish
