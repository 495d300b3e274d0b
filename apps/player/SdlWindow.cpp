#include "SdlWindow.h"

#include <algorithm>

#include "engine/platform/Input.h"

#if ORVANE_HAVE_SDL2
#include <SDL.h>
#endif

namespace Player {

#if ORVANE_HAVE_SDL2
}  // namespace Player

// In a sanitized build, the leak check at exit leaves out what libdbus keeps for the life of the
// process: SDL's X11 input-method support connects to the session bus, and libdbus keeps that
// memory until a shutdown that only the last user of the library may call. LSAN_OPTIONS still
// win.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

namespace Player {
namespace {

class SdlWindow final : public Engine::Window {
 public:
  SdlWindow(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  ~SdlWindow() override {
    if (texture_) SDL_DestroyTexture(texture_);
    SDL_DestroyRenderer(renderer_);
    SDL_DestroyWindow(window_);
    // SDL stays initialised to the end of the process: shutting its video down unloads the X11
    // libraries it opened, whose memory a sanitized build's leak check could then not place.
  }

  bool PumpEvents() override {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT:  // the window's close button, or SIGINT / SIGTERM
          open_ = false;
          break;
        case SDL_MOUSEMOTION:
          Feed(e.motion.x, e.motion.y);
          break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          Feed(e.button.x, e.button.y);
          const int button = e.button.button == SDL_BUTTON_LEFT    ? 0
                             : e.button.button == SDL_BUTTON_RIGHT ? 1
                             : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                                    : -1;
          if (button >= 0) Engine::Input::SetButton(button, e.type == SDL_MOUSEBUTTONDOWN);
          break;
        }
        default:
          break;
      }
    }
    return open_;
  }

  void Present(const uint8_t* rgba, int width, int height) override {
    if (width <= 0 || height <= 0) return;
    if (!texture_ || width != textureWidth_ || height != textureHeight_) {
      if (texture_) SDL_DestroyTexture(texture_);
      // RGBA32: the bytes R, G, B, A in memory order, whatever the machine's byte order.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA32, SDL_TEXTUREACCESS_STREAMING, width, height);
      if (!texture_) return;
      SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
      textureWidth_ = width;
      textureHeight_ = height;
    }
    SDL_UpdateTexture(texture_, nullptr, rgba, width * 4);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
  }

 private:
  void Feed(int x, int y) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    FeedPointer(x, y, w, h);
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  bool open_ = true;
};

}  // namespace

Engine::Result<std::unique_ptr<Engine::Window>> OpenWindow(const std::string& title, int screenWidth, int screenHeight) {
  using R = Engine::Result<std::unique_ptr<Engine::Window>>;
  if (screenWidth <= 0 || screenHeight <= 0) return R::Fail("the screen has no size");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
  // A player window need not keep the screen saver away; asking for that would also start a D-Bus
  // session connection, whose memory libdbus keeps to the end of the process.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return R::Fail(std::string("SDL: ") + SDL_GetError());
  // The whole screen in view: scaled down when the display's usable area is smaller.
  double scale = 1;
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0)
    scale = std::min({1.0, static_cast<double>(usable.w) / screenWidth, static_cast<double>(usable.h) / screenHeight});
  const int width = std::max(1, static_cast<int>(screenWidth * scale));
  const int height = std::max(1, static_cast<int>(screenHeight * scale));
  SDL_Window* window =
      SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, SDL_WINDOW_SHOWN);
  if (!window) {
    std::string why = std::string("SDL: ") + SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return R::Fail(why);
  }
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, 0);
  if (!renderer) {
    std::string why = std::string("SDL: ") + SDL_GetError();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return R::Fail(why);
  }
  return R::Ok(std::make_unique<SdlWindow>(window, renderer));
}

#else

Engine::Result<std::unique_ptr<Engine::Window>> OpenWindow(const std::string&, int, int) {
  return Engine::Result<std::unique_ptr<Engine::Window>>::Fail(
      "this player was built without SDL2 (install libsdl2-dev and configure again)");
}

#endif

}  // namespace Player
