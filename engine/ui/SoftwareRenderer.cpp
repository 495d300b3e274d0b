/*
 * Draws the scene's UI into an RGBA byte frame on the CPU. Each Render clears the frame, walks the
 * hierarchy to gather graphics into one batch per sorting canvas, orders the batches and paints
 * them back to front. The main camera's image hooks then process the finished picture, and GUI
 * text goes on last. All drawing paths share the same convention: screen rectangles have y growing
 * up, while frame rows count down from the top, so each flips y against the frame height before
 * choosing pixels.
 */
#include "engine/ui/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Shader.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/SkeletonGraphic.h"
// ORVANE_NO_TEXT: a build without FreeType and HarfBuzz (the browser's) draws no texts.
#if !defined(ORVANE_NO_TEXT)
#include "engine/ui/GUI.h"
#include "engine/ui/GlyphCache.h"
#include "engine/ui/TextGraphic.h"
#endif

namespace Engine {
namespace {

// One canvas's share of the frame: the images and texts it draws, in hierarchy order.
struct Batch {
  Canvas* canvas;
  std::vector<const Behaviour*> graphics;
  // Drawn after all of the batch's graphics, so skeletons cover the images and texts of the same
  // canvas wherever they sit in the hierarchy. Not const, because drawing may decode and store
  // their textures.
  std::vector<SkeletonGraphic*> skeletons;
};

// Skips disabled and destroyed components, so a disabled canvas acts as if it were absent.
template <class T>
T* FirstEnabled(const GameObject& object) {
  for (T* t : object.GetComponents<T>())
    if (t->enabled() && !t->destroyed()) return t;
  return nullptr;
}

// Walks the tree depth first, parents before children, which makes children paint over their
// parents. The batch is passed as an index, since push_back may move the vector's elements; -1
// means no canvas encloses the object yet, and its graphics are not drawn. A nested canvas opens a
// batch of its own only with overrideSorting; otherwise its graphics join the enclosing batch. An
// inactive object ends the walk for its whole subtree.
void Collect(GameObject& object, int batch, std::vector<Batch>& batches) {
  if (!object.activeInHierarchy()) return;
  if (Canvas* canvas = FirstEnabled<Canvas>(object); canvas && (batch < 0 || canvas->overrideSorting)) {
    canvas->Refresh();  // root canvases follow the screen before anything under them is placed
    batches.push_back({canvas, {}, {}});
    batch = static_cast<int>(batches.size()) - 1;
  }
  if (batch >= 0) {
    for (const std::unique_ptr<Component>& c : object.components()) {
      auto* graphic = dynamic_cast<const Behaviour*>(c.get());
      if (!graphic || !graphic->enabled() || graphic->destroyed()) continue;
      if (dynamic_cast<const Image*>(graphic)) batches[static_cast<size_t>(batch)].graphics.push_back(graphic);
#if !defined(ORVANE_NO_TEXT)
      else if (dynamic_cast<const TextGraphic*>(graphic)) batches[static_cast<size_t>(batch)].graphics.push_back(graphic);
#endif
    }
    for (SkeletonGraphic* skeleton : object.GetComponents<SkeletonGraphic>())
      if (skeleton->enabled() && !skeleton->destroyed()) batches[static_cast<size_t>(batch)].skeletons.push_back(skeleton);
  }
  Transform& t = object.transform();
  for (int i = 0; i < t.childCount(); ++i) Collect(t.GetChild(i)->gameObject(), batch, batches);
}

// Rounds to the nearest byte with halves away from zero: 0.5 gives 127.5 and so 128.
uint8_t ToByte(float v) { return static_cast<uint8_t>(std::lround(Mathf::Clamp01(v) * 255.0f)); }

// Blends a colour (components 0..1, alpha in 0..1) over the RGBA pixel at d.
void BlendOver(uint8_t* d, float r, float g, float b, float a) {
  const float keep = 1.0f - a;
  d[0] = ToByte(r * a + d[0] / 255.0f * keep);
  d[1] = ToByte(g * a + d[1] / 255.0f * keep);
  d[2] = ToByte(b * a + d[2] / 255.0f * keep);
  d[3] = ToByte(a + d[3] / 255.0f * keep);
}

// x / 255 rounded to the nearest integer, exact for x in [0, 255 × 255].
inline uint32_t Div255(uint32_t x) {
  // Avoids a division. For x = 128 the sum is 256, plus 1 is 257, and the shift gives 1; for x =
  // 127 it is 255, plus 0, and the shift gives 0.
  x += 128;
  return (x + (x >> 8)) >> 8;
}

// Blends straight-alpha RGBA8 over the pixel at d: the byte form of BlendOver, the same result
// (each channel round(s × a + d × (255 - a)) / 255), with an opaque source copied as it is.
inline void BlendOver8(uint8_t* d, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  if (a == 0) return;
  if (a == 255) {
    d[0] = static_cast<uint8_t>(r);
    d[1] = static_cast<uint8_t>(g);
    d[2] = static_cast<uint8_t>(b);
    d[3] = 255;
    return;
  }
  // The two weights add up to 255, so each sum stays within Div255's exact range. Source 200 with
  // alpha 128 over 100 gives 25600 + 12700 = 38300, which becomes 150.
  const uint32_t keep = 255 - a;
  d[0] = static_cast<uint8_t>(Div255(r * a + d[0] * keep));
  d[1] = static_cast<uint8_t>(Div255(g * a + d[1] * keep));
  d[2] = static_cast<uint8_t>(Div255(b * a + d[2] * keep));
  d[3] = static_cast<uint8_t>(Div255(a * 255 + d[3] * keep));
}

// A colour whose channels all lie in [0, 1] as bytes; the byte paths below take only such tints
// (a tint above 1 brightens before the clamp, which the float path keeps).
bool ByteColor(Color c, Color32& out) {
  // Written as a negated conjunction so that a NaN channel, which fails every comparison, is
  // refused as well.
  if (!(c.r >= 0 && c.r <= 1 && c.g >= 0 && c.g <= 1 && c.b >= 0 && c.b <= 1 && c.a >= 0 && c.a <= 1)) return false;
  out = Color32::From(c);
  return true;
}

// Images covering at least this many pixels are drawn in bands of rows on the thread pool.
constexpr int64_t BandedPixels = 64 * 1024;

// First pixel whose centre is at or past `edge`.
int PixelFrom(float edge, int limit) {
  // Serves both ends of a half-open range, so two rectangles that share an edge never both draw a
  // pixel. An edge at 10.5 gives pixel 10, whose centre is exactly there, and one at 10.6 gives
  // 11. Clamping comes before the cast because a float outside int's range cannot be converted.
  float p = std::ceil(edge - 0.5f);
  return static_cast<int>(std::clamp(p, 0.0f, static_cast<float>(limit)));
}

}  // namespace

void SoftwareRenderer::Render() {
  // The size is read once per frame, and all later steps use these members, so frame_ and its
  // dimensions agree throughout the drawing.
  width_ = std::max(0, Screen::width());
  height_ = std::max(0, Screen::height());
  frame_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4);
  Camera* camera = Camera::main();
  Color32 clear = Color32::From(camera ? camera->backgroundColor : clearColor);
  if (!frame_.empty()) {
    // One row by pixel, the others copied from it.
    const size_t row = static_cast<size_t>(width_) * 4;
    for (size_t i = 0; i < row; i += 4) {
      frame_[i] = clear.r;
      frame_[i + 1] = clear.g;
      frame_[i + 2] = clear.b;
      frame_[i + 3] = clear.a;
    }
    for (size_t at = row; at < frame_.size(); at += row) std::memcpy(&frame_[at], frame_.data(), row);
  }

  // The batches hold plain pointers into the scene and live for this call alone.
  std::vector<Batch> batches;
  std::vector<GameObject*> roots = Scene::roots();
  for (GameObject* root : roots) Collect(*root, -1, batches);
  // Stable, so canvases with equal sortingOrder keep their hierarchy order, the later one on top.
  std::stable_sort(batches.begin(), batches.end(),
                   [](const Batch& a, const Batch& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; });
  for (Batch& batch : batches) {
    for (const Behaviour* graphic : batch.graphics) {
      if (auto* image = dynamic_cast<const Image*>(graphic)) Draw(*batch.canvas, *image);
#if !defined(ORVANE_NO_TEXT)
      else Draw(*batch.canvas, static_cast<const TextGraphic&>(*graphic));
#endif
    }
    for (SkeletonGraphic* skeleton : batch.skeletons) Draw(*batch.canvas, *skeleton);
  }
  if (camera) RunRenderImageHooks(*camera);
  DrawGUI();  // over the post-effects: the GUI is not part of the camera's picture
}

// Passes the picture through the camera's hooks in component order, each reading the result of the
// last one that succeeded. The hooks work on textures, and frame_ is replaced only at the end.
void SoftwareRenderer::RunRenderImageHooks(Camera& camera) {
  // The hooks of this frame, gathered first: a hook may add or remove components.
  std::vector<IRenderImageHook*> hooks;
  for (const std::unique_ptr<Component>& c : camera.gameObject().components()) {
    auto* hook = dynamic_cast<IRenderImageHook*>(c.get());
    if (!hook || c->destroyed()) continue;
    if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->enabled()) continue;
    hooks.push_back(hook);
  }
  if (hooks.empty()) return;
  auto source = std::make_shared<Texture2D>(width_, height_, frame_);
  for (IRenderImageHook* hook : hooks) {
    // The destination starts as a copy of the source, so a hook that writes only some pixels
    // leaves the others as they were.
    auto destination = std::make_shared<Texture2D>(width_, height_, source->pixels());
    try {
      hook->OnRenderImage(*source, *destination);
    } catch (const std::exception& e) {
      Log::Error(std::string("OnRenderImage: ") + e.what());
      // Skipping the rest keeps source unchanged, so the next hook reads the last good picture and
      // a partly written destination is lost.
      continue;
    } catch (...) {
      Log::Error("OnRenderImage: unknown exception");
      continue;
    }
    // The result is stored back as frame_, whose length must match width_ and height_.
    if (destination->width() != width_ || destination->height() != height_) {
      Log::Error("OnRenderImage: the destination changed size; its picture is dropped");
      continue;
    }
    source = std::move(destination);
  }
  frame_ = source->pixels();
}

#if !defined(ORVANE_NO_TEXT)
void SoftwareRenderer::Draw(Canvas& canvas, const TextGraphic& text) {
  RectTransform* rt = text.rectTransform();
  if (!rt || text.text.empty()) return;
  const Rect local = rt->rect();
  const Rect screen = canvas.ToScreenRect(*rt, local);
  // An infinite or NaN corner could not be turned into pixel positions.
  if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return;
  // Pixels per canvas unit: the canvas's factor with the object's own scale, as the rectangle shows.
  float scale = canvas.rootCanvas().scaleFactor();
  // The measured ratio includes the object's own scale: a rectangle 200 units wide that covers 300
  // pixels gives 1.5. The height serves when the width is zero, and the canvas factor stays when
  // both are.
  if (local.width > 0 && screen.width > 0) scale = screen.width / local.width;
  else if (local.height > 0 && screen.height > 0) scale = screen.height / local.height;
  if (!(scale > 0) || !std::isfinite(scale)) return;
  // Laid out at the final pixel scale, so glyph offsets can be added to frame pixels directly and
  // glyphs are not stretched afterwards.
  const TextLayout layout = text.Layout(scale);
  if (layout.glyphs.empty()) return;

  // The box's top-left corner in frame pixels (rows down).
  const float boxLeft = screen.x;
  const float boxTop = static_cast<float>(height_) - (screen.y + screen.height);
  DrawGlyphs(layout, boxLeft, boxTop, text.color, 0, 0, width_, height_);
}

// Paints laid-out glyphs inside a half-open clip rectangle in frame pixels, for both text graphics
// and GUI text. The clip is first cut to the frame, which is what keeps the row pointers below
// within frame_.
void SoftwareRenderer::DrawGlyphs(const TextLayout& layout, float boxLeft, float boxTop, Color c, int clipX0,
                                  int clipY0, int clipX1, int clipY1) {
  clipX0 = std::max(clipX0, 0), clipY0 = std::max(clipY0, 0);
  clipX1 = std::min(clipX1, width_), clipY1 = std::min(clipY1, height_);
  // Pens and baselines land on whole pixels so glyphs keep the crisp edges their hinting gave them.
  const auto size64 = static_cast<int32_t>(std::lround(layout.pixelSize * 64.0f));
  const float alpha = Mathf::Clamp01(c.a);
  if (alpha <= 0 || clipX0 >= clipX1 || clipY0 >= clipY1) return;
  const float r = Mathf::Clamp01(c.r), g = Mathf::Clamp01(c.g), b = Mathf::Clamp01(c.b);
  // Coverage × alpha in bytes; the channels as the clamped colour's bytes.
  const Color32 ink = Color32::From({r, g, b, alpha});
  GlyphCache& cache = GlyphCache::Shared();
  for (const TextLayout::Glyph& placed : layout.glyphs) {
    const GlyphBitmap& glyph = cache.Get(*placed.font, placed.glyph, size64);
    // Glyphs without ink, such as a space, have no bitmap to index.
    if (glyph.coverage.empty()) continue;
    const int penX = static_cast<int>(std::lround(boxLeft + placed.x));
    const int baseY = static_cast<int>(std::lround(boxTop + placed.y));
    // The bitmap's corner is offset from the pen: left moves it rightward and top lifts it above
    // the baseline. With the baseline at row 100 and top 12, the first bitmap row is frame row 88.
    const int gx = penX + glyph.left, gy = baseY - glyph.top;
    // The glyph's box cut to the clip. When they do not meet, the start is not below the end and
    // the loops do nothing.
    const int x0 = std::max(gx, clipX0), x1 = std::min(gx + glyph.width, clipX1);
    const int y0 = std::max(gy, clipY0), y1 = std::min(gy + glyph.height, clipY1);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* cov = &glyph.coverage[static_cast<size_t>(y - gy) * static_cast<size_t>(glyph.width)];
      uint8_t* row = &frame_[(static_cast<size_t>(y) * static_cast<size_t>(width_)) * 4];
      for (int x = x0; x < x1; ++x) {
        const uint8_t coverage = cov[x - gx];
        if (coverage == 0) continue;
        // Coverage scales the ink's alpha and leaves its colour alone: coverage 128 with ink alpha
        // 128 gives 16384 / 255, rounded to 64.
        BlendOver8(row + static_cast<size_t>(x) * 4, ink.r, ink.g, ink.b, Div255(uint32_t{coverage} * ink.a));
      }
    }
  }
}

void SoftwareRenderer::DrawGUI() {
  // GUI positions and clips already count rows from the top, so no y flip is made here. Texts are
  // drawn in list order, later ones on top.
  for (const GUIDrawText& text : GUI::drawList()) {
    // Pixels whose centre lies inside the clip rectangle.
    const int x0 = PixelFrom(text.clip.x, width_), x1 = PixelFrom(text.clip.x + text.clip.width, width_);
    const int y0 = PixelFrom(text.clip.y, height_), y1 = PixelFrom(text.clip.y + text.clip.height, height_);
    DrawGlyphs(text.layout, text.left, text.top, text.color, x0, y0, x1, y1);
  }
}
#else
void SoftwareRenderer::DrawGUI() {}  // the GUI draws only texts
#endif

// Works out the covered pixels once and then picks one of three painters: the material path, the
// byte path, or the float loop at the end.
void SoftwareRenderer::Draw(Canvas& canvas, const Image& image) {
  RectTransform* rt = image.rectTransform();
  if (!rt) return;
  Rect local = image.GetDrawingRect();
  if (local.width <= 0 || local.height <= 0) return;
  Rect screen = canvas.ToScreenRect(*rt, local);
  // The negated comparisons also reject a NaN size, which would pass a test for <= 0.
  if (!(screen.width > 0) || !(screen.height > 0)) return;

  // Screen y grows upward, frame rows downward.
  const float left = screen.x, right = screen.x + screen.width;
  // In a frame 600 rows high, a rectangle at y 100 with height 50 covers rows 450 to 500.
  const float top = static_cast<float>(height_) - (screen.y + screen.height);
  const float bottom = static_cast<float>(height_) - screen.y;
  const int x0 = PixelFrom(left, width_), x1 = PixelFrom(right, width_);
  const int y0 = PixelFrom(top, height_), y1 = PixelFrom(bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;

  const Color tint = image.color;
  const Sprite* sprite = image.sprite().get();
  const Texture2D* texture = sprite ? sprite->texture().get() : nullptr;
  // A texture reloaded since its sprite was made may be smaller than the sprite's rect: texel
  // indices below are clamped to what the texture has.

  // Nearest texel column for each covered pixel column.
  std::vector<int> texelX;
  Rect sr;
  if (texture) {
    sr = sprite->rect();
    texelX.resize(static_cast<size_t>(x1 - x0));
    const int hi = std::min(static_cast<int>(sr.x + sr.width), texture->width()) - 1;
    // Held to hi because std::clamp needs its lower bound not to exceed the upper one, even when
    // the sprite's rect starts beyond a smaller texture.
    const int lo = std::min(static_cast<int>(sr.x), hi);
    for (int x = x0; x < x1; ++x) {
      // Samples at the pixel's centre. A sprite rect starting at texel 16 and 32 wide, drawn 64
      // pixels wide from left 0, gives pixel 10 the position 16 + 10.5 / 64 × 32 = 21.25, so texel
      // 21.
      float u = (static_cast<float>(x) + 0.5f - left) / screen.width;
      texelX[static_cast<size_t>(x - x0)] = std::clamp(static_cast<int>(std::floor(sr.x + u * sr.width)), lo, hi);
    }
  }

  // A material takes precedence over both other painters, even if it has no shader.
  if (const std::shared_ptr<Material>& material = image.material()) {
    DrawWithMaterial(*material, texture, sr, tint, left, top, screen.width, screen.height, x0, x1, y0, y1);
    return;
  }

  // A see-through fill keeps the float path: its alpha need not be a whole byte (0.5 blends
  // exactly half).
  Color32 tint8;
  if (ByteColor(tint, tint8) && (texture || tint8.a == 255)) {
    DrawBytes(texture, sr, tint8, texelX, top, screen.height, x0, x1, y0, y1);
    return;
  }

  // Reached by tints with a channel outside 0..1 and by see-through fills without a texture.
  for (int y = y0; y < y1; ++y) {
    int ty = 0;
    if (texture) {
      float v = (static_cast<float>(y) + 0.5f - top) / screen.height;
      const int hi = std::min(static_cast<int>(sr.y + sr.height), texture->height()) - 1;
      const int lo = std::min(static_cast<int>(sr.y), hi);
      // Both v and the texture's rows run downward from the top, so sr.y counts from the texture's
      // top row and needs no flip.
      ty = std::clamp(static_cast<int>(std::floor(sr.y + v * sr.height)), lo, hi);
    }
    uint8_t* row = &frame_[(static_cast<size_t>(y) * static_cast<size_t>(width_)) * 4];
    for (int x = x0; x < x1; ++x) {
      float r = tint.r, g = tint.g, b = tint.b, a = tint.a;
      if (texture) {
        const uint8_t* t = &texture->pixels()[(static_cast<size_t>(ty) * static_cast<size_t>(texture->width()) +
                                               static_cast<size_t>(texelX[static_cast<size_t>(x - x0)])) * 4];
        r *= t[0] / 255.0f;
        g *= t[1] / 255.0f;
        b *= t[2] / 255.0f;
        a *= t[3] / 255.0f;
      }
      // Colour and alpha are clamped after the tint is multiplied in: a tint of 2 turns a texel of
      // 0.4 into 0.8, and one of 0.7 into 1.
      a = Mathf::Clamp01(a);
      if (a <= 0) continue;
      BlendOver(row + static_cast<size_t>(x) * 4, Mathf::Clamp01(r), Mathf::Clamp01(g), Mathf::Clamp01(b), a);
    }
  }
}

// Paints with integer arithmetic. Without a texture the tint must be opaque, which the caller
// checks, and texelX must hold one column for each pixel from x0 to x1.
void SoftwareRenderer::DrawBytes(const Texture2D* texture, Rect sr, Color32 tint, const std::vector<int>& texelX,
                                 float top, float height, int x0, int x1, int y0, int y1) {
  // Multiplying by 255 and dividing by 255 changes nothing, so a white tint can skip the products
  // without altering the picture.
  const bool white = tint == Color32{255, 255, 255, 255};
  const size_t span = static_cast<size_t>(x1 - x0);
  // Draws the rows from first up to but not including end, counted from y0. It runs once for a
  // small image or as bands for a large one: 256 × 256 pixels reach the threshold, 256 × 255 do
  // not.
  auto rows = [&](int first, int end) {
    for (int y = y0 + first; y < y0 + end; ++y) {
      uint8_t* out = &frame_[(static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x0)) * 4];
      if (!texture) {
        // An opaque rectangle of one colour: the first pixel copied along the row.
        BlendOver8(out, tint.r, tint.g, tint.b, 255);
        for (size_t i = 1; i < span; ++i) std::memcpy(out + i * 4, out, 4);
        continue;
      }
      const float v = (static_cast<float>(y) + 0.5f - top) / height;
      const int hi = std::min(static_cast<int>(sr.y + sr.height), texture->height()) - 1;
      const int lo = std::min(static_cast<int>(sr.y), hi);
      const int ty = std::clamp(static_cast<int>(std::floor(sr.y + v * sr.height)), lo, hi);
      const uint8_t* texels = &texture->pixels()[static_cast<size_t>(ty) * static_cast<size_t>(texture->width()) * 4];
      for (size_t i = 0; i < span; ++i) {
        const uint8_t* t = texels + static_cast<size_t>(texelX[i]) * 4;
        if (white) {
          BlendOver8(out + i * 4, t[0], t[1], t[2], t[3]);
        } else {
          // A texel channel of 200 under a tint of 128 gives 25600 / 255, rounded to 100, before
          // blending.
          BlendOver8(out + i * 4, Div255(uint32_t{t[0]} * tint.r), Div255(uint32_t{t[1]} * tint.g),
                     Div255(uint32_t{t[2]} * tint.b), Div255(uint32_t{t[3]} * tint.a));
        }
      }
    }
  };
  // Each band writes only its own rows of the frame.
  if (static_cast<int64_t>(span) * (y1 - y0) >= BandedPixels) Graphics::ForRows(y1 - y0, rows);
  else rows(0, y1 - y0);
}

// Computes a texture coordinate for each covered pixel, lets the shader choose the colour, then
// tints and blends it. The shader sees the untinted source, since the tint is applied to its
// result.
void SoftwareRenderer::DrawWithMaterial(const Material& material, const Texture2D* texture, Rect sr, Color tint,
                                        float left, float top, float width, float height, int x0, int x1, int y0,
                                        int y1) {
  // Stands in for a missing or empty texture, so a shader has a source to sample and its output
  // still covers the rectangle.
  static const Texture2D white(1, 1, Color::white());
  const Texture2D* source = texture && texture->width() > 0 && texture->height() > 0 ? texture : &white;
  // The whole 1 × 1 picture becomes the sprite rect, which makes uv run from 0 to 1 across the
  // rectangle.
  if (source == &white) sr = {0, 0, 1, 1};
  const Shader* shader = material.shader();
  const float tw = static_cast<float>(source->width()), th = static_cast<float>(source->height());
  // Each band writes only its own rows of the frame.
  Graphics::ForRows(y1 - y0, [&](int first, int end) {
    // Each band has a context of its own, because uv is rewritten for every pixel while other
    // bands run.
    ShaderContext context;
    context.source = source;
    context.material = &material;
    for (int y = y0 + first; y < y0 + end; ++y) {
      const float v = (static_cast<float>(y) + 0.5f - top) / height;  // 0 at the rectangle's top
      // Turns the row position into the shader's upward y. With a texture 64 high, sr.y 0,
      // sr.height 32 and v 0.25, the texel row is 8 and uv.y is 1 - 8 / 64 = 0.875.
      context.uv.y = 1.0f - (sr.y + v * sr.height) / th;
      uint8_t* row = &frame_[(static_cast<size_t>(y) * static_cast<size_t>(width_)) * 4];
      for (int x = x0; x < x1; ++x) {
        const float u = (static_cast<float>(x) + 0.5f - left) / width;
        context.uv.x = (sr.x + u * sr.width) / tw;
        const Color c = shader ? shader->Run(context) : context.Sample(context.uv);
        const float a = Mathf::Clamp01(c.a * tint.a);
        if (!(a > 0)) continue;
        BlendOver(row + static_cast<size_t>(x) * 4, Mathf::Clamp01(c.r * tint.r), Mathf::Clamp01(c.g * tint.g),
                  Mathf::Clamp01(c.b * tint.b), a);
      }
    }
  });
}

// Fills the posed mesh's triangles one after another in index order. There is no depth test, so
// later triangles paint over earlier ones and the mesh's order decides what is in front.
void SoftwareRenderer::Draw(Canvas& canvas, SkeletonGraphic& graphic) {
  RectTransform* rt = graphic.rectTransform();
  const SkeletonPose* pose = graphic.pose();
  if (!rt || !pose) return;
  Rect local = rt->rect();
  if (local.width <= 0 || local.height <= 0) return;
  Rect screen = canvas.ToScreenRect(*rt, local);
  if (!(screen.width > 0) || !(screen.height > 0)) return;

  const SkeletonMesh& mesh = pose->data().mesh();
  // All vertices are skinned and placed once up front, as triangles may share them through the
  // indices.
  std::vector<Vector3> positions = pose->SkinnedPositions();
  // Frame coordinates: x right, y down from the top row.
  std::vector<Vector2> points;
  points.reserve(positions.size());
  for (const Vector3& p : positions) {
    Vector2 s = graphic.FitPoint(p, screen);
    points.push_back({s.x, static_cast<float>(height_) - s.y});
  }
  // Twice the signed area of the triangle a, b, p; the sign tells on which side of the line from a
  // to b the point lies.
  auto edge = [](Vector2 a, Vector2 b, Vector2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); };
  auto pixelRange = [](float lo, float hi, int limit, int& from, int& to) {
    // Rounds outward, so the box may hold pixels the triangle misses; the weight test sorts those
    // out. The clamp keeps the box inside the frame.
    from = static_cast<int>(std::clamp(std::floor(lo), 0.0f, static_cast<float>(limit)));
    to = static_cast<int>(std::clamp(std::ceil(hi), 0.0f, static_cast<float>(limit)));
  };

  for (const SkeletonSubmesh& sub : mesh.submeshes) {
    const Texture2D* texture = graphic.BaseColorImage(sub.image);
    if (texture && (texture->width() <= 0 || texture->height() <= 0)) texture = nullptr;
    const Color base{sub.baseColor.r * graphic.color.r, sub.baseColor.g * graphic.color.g,
                     sub.baseColor.b * graphic.color.b, sub.baseColor.a * graphic.color.a};
    // The range is cut to the indices that exist, and the loop condition drops an incomplete
    // triangle at its end.
    const size_t end = std::min(sub.firstIndex + sub.indexCount, mesh.indices.size());
    for (size_t i = sub.firstIndex; i + 3 <= end; i += 3) {
      const uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
      const Vector2 a = points[ia], b = points[ib], c = points[ic];
      const float area = edge(a, b, c);
      // A triangle without area covers nothing and would make the weights below divide by zero.
      if (!std::isfinite(area) || area == 0) continue;
      int x0, x1, y0, y1;
      pixelRange(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), width_, x0, x1);
      pixelRange(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), height_, y0, y1);
      for (int y = y0; y < y1; ++y) {
        uint8_t* row = &frame_[(static_cast<size_t>(y) * static_cast<size_t>(width_)) * 4];
        for (int x = x0; x < x1; ++x) {
          // Barycentric weights of the pixel centre; it is covered when none is negative.
          const Vector2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
          // Dividing by the signed area makes the weights positive inside for either winding, so
          // mirrored triangles are drawn too. For a (0, 0), b (4, 0), c (0, 4) the area value is
          // 16, and the centre (1.5, 0.5) gets 0.5, 0.375 and 0.125, which add up to 1.
          const float la = edge(b, c, p) / area, lb = edge(c, a, p) / area, lc = edge(a, b, p) / area;
          if (la < 0 || lb < 0 || lc < 0) continue;
          float r = base.r, g = base.g, bl = base.b, al = base.a;
          if (texture) {
            // Texture coordinates repeat; (0, 0) is the image's top-left corner.
            float u = la * mesh.uvs[ia].x + lb * mesh.uvs[ib].x + lc * mesh.uvs[ic].x;
            float v = la * mesh.uvs[ia].y + lb * mesh.uvs[ib].y + lc * mesh.uvs[ic].y;
            // Keeps the fraction: 1.25 becomes 0.25, and -0.25 becomes 0.75.
            u -= std::floor(u);
            v -= std::floor(v);
            // The clamp is needed because a tiny negative u can round to exactly 1 after the wrap,
            // which would index one texel past the row.
            const int tx = std::clamp(static_cast<int>(u * static_cast<float>(texture->width())), 0, texture->width() - 1);
            const int ty = std::clamp(static_cast<int>(v * static_cast<float>(texture->height())), 0, texture->height() - 1);
            const uint8_t* t = &texture->pixels()[(static_cast<size_t>(ty) * static_cast<size_t>(texture->width()) +
                                                   static_cast<size_t>(tx)) * 4];
            r *= t[0] / 255.0f;
            g *= t[1] / 255.0f;
            bl *= t[2] / 255.0f;
            al *= t[3] / 255.0f;
          }
          al = Mathf::Clamp01(al);
          if (al <= 0) continue;
          BlendOver(row + static_cast<size_t>(x) * 4, Mathf::Clamp01(r), Mathf::Clamp01(g), Mathf::Clamp01(bl), al);
        }
      }
    }
  }
}

// Render finishes the hooks and the GUI before it returns, so the picture includes both.
std::shared_ptr<Texture2D> SoftwareRenderer::Capture() const {
  return std::make_shared<Texture2D>(width_, height_, frame_);
}

}  // namespace Engine
