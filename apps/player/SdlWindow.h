#pragma once
// SdlWindow: the player's window, through SDL2. Only the player links SDL2, so liborvane.so and
// the modules that link it do not load SDL's display and sound libraries.

#include <memory>
#include <string>

#include "engine/core/Result.h"
#include "engine/platform/Window.h"

namespace Player {

// Opens a window showing a screen of screenWidth × screenHeight pixels: at that size, or scaled
// down to fit the display's usable area. Fails with SDL's error text, or when the player was built
// without SDL2.
Engine::Result<std::unique_ptr<Engine::Window>> OpenWindow(const std::string& title, int screenWidth, int screenHeight);

}  // namespace Player
