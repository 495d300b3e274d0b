#include "engine/ui/SoftwareRenderer.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "engine/core/RectTransform.h"
#include "engine/core/Scene.h"
#include "engine/platform/Log.h"
#include "engine/platform/Screen.h"
#include "engine/ui/Blend.h"
#include "engine/ui/Camera.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphics.h"
#include "engine/ui/Image.h"
#include "engine/ui/Shader.h"
#include "engine/ui/SkeletonGraphic.h"
// ORVANE_NO_TEXT: a build without FreeType and HarfBuzz (the browser's) draws no texts.
#if !defined(ORVANE_NO_TEXT)
#include "engine/ui/GUI.h"
#include "engine/ui/GlyphCache.h"
#include "engine/ui/TextGraphic.h"
#endif

namespace Engine {
namespace {

// ---- fingerprints

// FNV-1a over the bytes of the values added.
struct Hasher {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  }
  template <class T>
  Hasher& operator()(const T& v) {
    static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T>);
    Bytes(&v, sizeof v);
    return *this;
  }
  Hasher& operator()(Color c) { return (*this)(c.r)(c.g)(c.b)(c.a); }
  Hasher& operator()(Rect r) { return (*this)(r.x)(r.y)(r.width)(r.height); }
  Hasher& operator()(const std::string& s) {
    (*this)(s.size());
    Bytes(s.data(), s.size());
    return *this;
  }
};

// ---- pixels

// v in [0, 1] as the nearest byte, halves rounding up: std::lround's result without its call (for
// a value that is not negative, truncation is floor and the remainder is exact).
// NaN reads as 0.
uint8_t ToByte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  const float x = v * 255.0f;
  const int i = static_cast<int>(x);
  return static_cast<uint8_t>(i + (x - static_cast<float>(i) >= 0.5f ? 1 : 0));
}

// Blends a colour (components 0..1, alpha in 0..1) over the RGBA pixel at d.
void BlendOver(uint8_t* d, float r, float g, float b, float a) {
  if (a >= 1) {  // what the rule below gives an opaque colour, without its arithmetic
    d[0] = ToByte(r);
    d[1] = ToByte(g);
    d[2] = ToByte(b);
    d[3] = 255;
    return;
  }
  const float keep = 1.0f - a;
  d[0] = ToByte(r * a + d[0] / 255.0f * keep);
  d[1] = ToByte(g * a + d[1] / 255.0f * keep);
  d[2] = ToByte(b * a + d[2] / 255.0f * keep);
  d[3] = ToByte(a + d[3] / 255.0f * keep);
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

// Areas of at least this many pixels are drawn in bands of rows on the thread pool.
constexpr int64_t BandedPixels = 64 * 1024;

// First pixel whose centre is at or past `edge`.
int PixelFrom(float edge, int limit) {
  // Serves both ends of a half-open range, so two rectangles that share an edge never both draw a
  // pixel. An edge at 10.5 gives pixel 10, whose centre is exactly there, and one at 10.6 gives
  // 11. Clamping comes before the cast because a float outside int's range cannot be converted.
  float p = std::ceil(edge - 0.5f);
  return static_cast<int>(std::clamp(p, 0.0f, static_cast<float>(limit)));
}

// Rows [r.y0, r.y1) of `from`'s columns [r.x0, r.x1) into `to` (both width pixels wide).
void CopyRect(const uint8_t* from, uint8_t* to, int width, PixelRect r) {
  if (r.empty()) return;
  const size_t bytes = static_cast<size_t>(r.x1 - r.x0) * 4;
  for (int y = r.y0; y < r.y1; ++y) {
    const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(r.x0)) * 4;
    std::memcpy(to + at, from + at, bytes);
  }
}

// The pixels of r in one colour.
void FillRect(uint8_t* frame, int width, PixelRect r, Color32 c) {
  if (r.empty()) return;
  uint8_t* first = frame + (static_cast<size_t>(r.y0) * static_cast<size_t>(width) + static_cast<size_t>(r.x0)) * 4;
  const size_t span = static_cast<size_t>(r.x1 - r.x0);
  for (size_t i = 0; i < span; ++i) std::memcpy(first + i * 4, &c, 4);
  for (int y = r.y0 + 1; y < r.y1; ++y)
    std::memcpy(frame + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(r.x0)) * 4, first,
                span * 4);
}

// The parts of r outside `hole`: at most four rectangles.
std::vector<PixelRect> Outside(PixelRect r, PixelRect hole) {
  const PixelRect in = r.Intersect(hole);
  if (in.empty()) return {r};
  std::vector<PixelRect> parts;
  if (r.y0 < in.y0) parts.push_back({r.x0, r.y0, r.x1, in.y0});
  if (in.y1 < r.y1) parts.push_back({r.x0, in.y1, r.x1, r.y1});
  if (r.x0 < in.x0) parts.push_back({r.x0, in.y0, in.x0, in.y1});
  if (in.x1 < r.x1) parts.push_back({in.x1, in.y0, r.x1, in.y1});
  return parts;
}

// Rectangles to draw again: kept few, by merging those that meet (or, past a handful, all of
// them), since each costs a pass over what covers it.
class Damage {
 public:
  void Add(PixelRect r) {
    if (r.empty()) return;
    for (;;) {
      bool merged = false;
      for (size_t i = 0; i < rects_.size(); ++i) {
        if (!Near(rects_[i], r)) continue;
        r = r.Union(rects_[i]);
        rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(i));
        merged = true;
        break;
      }
      if (!merged) break;
    }
    rects_.push_back(r);
    // Past the cap, the two whose union adds the fewest pixels become one.
    while (rects_.size() > MaxRects) {
      size_t bestA = 0, bestB = 1;
      int64_t bestCost = INT64_MAX;
      for (size_t a = 0; a < rects_.size(); ++a)
        for (size_t b = a + 1; b < rects_.size(); ++b) {
          const int64_t cost = rects_[a].Union(rects_[b]).area() - rects_[a].area() - rects_[b].area();
          if (cost < bestCost) bestCost = cost, bestA = a, bestB = b;
        }
      const PixelRect merged = rects_[bestA].Union(rects_[bestB]);
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bestB));
      rects_.erase(rects_.begin() + static_cast<std::ptrdiff_t>(bestA));
      Add(merged);  // it may meet others now
    }
  }
  void Add(const Damage& other) {
    for (const PixelRect& r : other.rects_) Add(r);
  }
  const std::vector<PixelRect>& rects() const { return rects_; }
  bool empty() const { return rects_.empty(); }
  int64_t area() const {
    int64_t sum = 0;
    for (const PixelRect& r : rects_) sum += r.area();
    return sum;
  }

 private:
  static constexpr size_t MaxRects = 24;
  // Meeting, or within a few pixels of each other: one pass costs less than two.
  static bool Near(PixelRect a, PixelRect b) {
    return a.x0 <= b.x1 + 8 && b.x0 <= a.x1 + 8 && a.y0 <= b.y1 + 8 && b.y0 <= a.y1 + 8;
  }
  std::vector<PixelRect> rects_;
};

#if !defined(ORVANE_NO_TEXT)
// A laid-out text with its glyphs' bitmaps, which bands of rows read from several threads (the
// glyph cache is the main thread's).
struct GlyphRun {
  TextLayout layout;
  std::vector<GlyphBitmap> bitmaps;  // one a glyph of layout.glyphs
  uint64_t content = 0;              // what the layout was made from
  bool used = false;                 // drawn this frame (entries not drawn are dropped)
};

void FetchBitmaps(GlyphRun& run) {
  const auto size64 = static_cast<int32_t>(std::lround(run.layout.pixelSize * 64.0f));
  GlyphCache& cache = GlyphCache::Shared();
  run.bitmaps.clear();
  run.bitmaps.reserve(run.layout.glyphs.size());
  for (const TextLayout::Glyph& placed : run.layout.glyphs) run.bitmaps.push_back(cache.Get(*placed.font, placed.glyph, size64));
}

// The pixels the glyphs of `run` cover with the box's corner at (boxLeft, boxTop), inside `clip`.
PixelRect GlyphBounds(const TextLayout& layout, const std::vector<GlyphBitmap>& bitmaps, float boxLeft, float boxTop,
                      PixelRect clip) {
  PixelRect bounds;
  for (size_t i = 0; i < layout.glyphs.size(); ++i) {
    const GlyphBitmap& glyph = bitmaps[i];
    if (glyph.coverage.empty()) continue;
    const int penX = static_cast<int>(std::lround(boxLeft + layout.glyphs[i].x));
    const int baseY = static_cast<int>(std::lround(boxTop + layout.glyphs[i].y));
    const int gx = penX + glyph.left, gy = baseY - glyph.top;
    bounds = bounds.Union(PixelRect{gx, gy, gx + glyph.width, gy + glyph.height}.Intersect(clip));
  }
  return bounds;
}
#endif

// One thing a canvas draws, ready to draw over any part of the frame from any thread.
struct Item {
  enum class Kind { Image, Text, Skeleton };
  Kind kind = Kind::Image;
  int32_t id = 0;          // the component's instance id
  uint64_t signature = 0;  // everything its pixels follow from
  PixelRect bounds;        // the pixels it may write

  // Images: where (frame pixels, rows down), with what.
  float left = 0, top = 0, width = 0, height = 0;
  Color tint;
  const Texture2D* texture = nullptr;
  Rect sr;                          // the sprite's rect in the texture
  const Material* material = nullptr;
  std::vector<int> texelX;          // the texel column of each pixel column from bounds.x0

  // Texts: the glyphs, with the box's corner at (left, top); `tint` is their colour.
#if !defined(ORVANE_NO_TEXT)
  const GlyphRun* run = nullptr;
#endif

  // Skeletons: the posed points in frame pixels, and each submesh's texture and colour.
  const SkeletonMesh* mesh = nullptr;
  std::vector<Vector2> points;
  std::vector<const Texture2D*> textures;
  std::vector<Color> bases;
};

// What last frame's list held of an item, to compare with.
struct Drawn {
  int32_t id;
  uint64_t signature;
  PixelRect bounds;
};

// One text of the GUI's draw list, ready to draw.
struct GuiItem {
  uint64_t signature = 0;
  PixelRect bounds;
#if !defined(ORVANE_NO_TEXT)
  const TextLayout* layout = nullptr;
  const std::vector<GlyphBitmap>* bitmaps = nullptr;
#endif
  float left = 0, top = 0;
  Color color;
  PixelRect clip;
};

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

float Edge(Vector2 a, Vector2 b, Vector2 p) { return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x); }

// The pixel columns or rows [from, to) a span of coordinates [lo, hi] touches.
void PixelRange(float lo, float hi, int limit, int& from, int& to) {
  from = static_cast<int>(std::clamp(std::floor(lo), 0.0f, static_cast<float>(limit)));
  to = static_cast<int>(std::clamp(std::ceil(hi), 0.0f, static_cast<float>(limit)));
}

}  // namespace

struct SoftwareRenderer::State {
  int width = 0, height = 0;
  PixelRect whole;
  std::shared_ptr<Texture2D> scene;  // the canvases' picture
  std::shared_ptr<Texture2D> post;   // the camera effect's picture, where one ran
  std::vector<uint8_t> frame;        // what was shown: the effects' picture with the GUI over it
  bool valid = false;                // scene, post and frame hold last frame's pictures
  Color32 clear;
  std::vector<Drawn> drawn;          // last frame's items
  std::vector<GuiItem> guiDrawn;     // last frame's GUI texts (signatures and bounds only)
  PixelRect postReach;               // where post differs from scene (last frame's effect)
  bool postStale = true;             // post does not follow scene outside postReach
  int64_t lastDrawnPixels = 0;
#if !defined(ORVANE_NO_TEXT)
  std::unordered_map<int32_t, GlyphRun> texts;      // by component
  std::unordered_map<uint64_t, GlyphRun> guiTexts;  // by content
#endif

  // ---- listing what the canvases draw
  bool PrepareImage(const Image& image, Canvas& canvas, Item& item);
#if !defined(ORVANE_NO_TEXT)
  bool PrepareText(const TextGraphic& text, Canvas& canvas, Item& item);
  void PrepareGui(std::vector<GuiItem>& items);
#endif
  bool PrepareSkeleton(SkeletonGraphic& graphic, Canvas& canvas, Item& item);

  // ---- drawing, over `clip` only (rows down); any thread, each call its own rows
  void Draw(uint8_t* out, const Item& item, PixelRect clip) const;
  void DrawImage(uint8_t* out, const Item& item, PixelRect clip) const;
  void DrawSkeleton(uint8_t* out, const Item& item, PixelRect clip) const;
#if !defined(ORVANE_NO_TEXT)
  void DrawGlyphs(uint8_t* out, const TextLayout& layout, const std::vector<GlyphBitmap>& bitmaps, float boxLeft,
                  float boxTop, Color color, PixelRect clip) const;
#endif
  // Runs draw(clip) over r, in bands of rows when it is large.
  template <class F>
  void OverRect(PixelRect r, F&& draw) const {
    if (r.empty()) return;
    if (r.area() < BandedPixels) {
      draw(r);
      return;
    }
    Graphics::ForRows(r.y1 - r.y0, [&](int first, int end) { draw(PixelRect{r.x0, r.y0 + first, r.x1, r.y0 + end}); });
  }

  // The canvases' picture, post effects and GUI; each returns where the frame changed.
  Damage DrawCanvases(bool whole);
  Texture2D* RunEffects(Camera* camera, Damage& changed);
  void DrawGui(const Texture2D& base, Damage changed, bool whole);
};

bool SoftwareRenderer::State::PrepareImage(const Image& image, Canvas& canvas, Item& item) {
  RectTransform* rt = image.rectTransform();
  if (!rt) return false;
  Rect local = image.GetDrawingRect();
  if (local.width <= 0 || local.height <= 0) return false;
  Rect screen = canvas.ToScreenRect(*rt, local);
  if (!(screen.width > 0) || !(screen.height > 0)) return false;

  // Screen y grows upward, frame rows downward.
  const float left = screen.x, right = screen.x + screen.width;
  const float top = static_cast<float>(height) - (screen.y + screen.height);
  const float bottom = static_cast<float>(height) - screen.y;
  const int x0 = PixelFrom(left, width), x1 = PixelFrom(right, width);
  const int y0 = PixelFrom(top, height), y1 = PixelFrom(bottom, height);
  if (x0 >= x1 || y0 >= y1) return false;

  item.kind = Item::Kind::Image;
  item.bounds = {x0, y0, x1, y1};
  item.left = left;
  item.top = top;
  item.width = screen.width;
  item.height = screen.height;
  item.tint = image.color;
  const Sprite* sprite = image.sprite().get();
  item.texture = sprite ? sprite->texture().get() : nullptr;
  item.material = image.material().get();
  Hasher h;
  h(0)(left)(top)(screen.width)(screen.height)(item.tint);
  if (item.texture) {
    item.sr = sprite->rect();
    // A texture reloaded since its sprite was made may be smaller than the sprite's rect: texel
    // indices are clamped to what the texture has.
    item.texelX.resize(static_cast<size_t>(x1 - x0));
    const int hi = std::min(static_cast<int>(item.sr.x + item.sr.width), item.texture->width()) - 1;
    const int lo = std::min(static_cast<int>(item.sr.x), hi);
    for (int x = x0; x < x1; ++x) {
      float u = (static_cast<float>(x) + 0.5f - left) / screen.width;
      item.texelX[static_cast<size_t>(x - x0)] =
          std::clamp(static_cast<int>(std::floor(item.sr.x + u * item.sr.width)), lo, hi);
    }
    h(item.sr)(item.texture->GetInstanceID())(item.texture->changeCount());
  }
  if (item.material) {
    const Shader* shader = item.material->shader();
    h(item.material->Fingerprint())(shader ? shader->GetInstanceID() : 0)(shader ? shader->changeCount() : 0);
  }
  item.signature = h.h;
  return true;
}

#if !defined(ORVANE_NO_TEXT)
bool SoftwareRenderer::State::PrepareText(const TextGraphic& text, Canvas& canvas, Item& item) {
  RectTransform* rt = text.rectTransform();
  if (!rt || text.text.empty()) return false;
  const Rect local = rt->rect();
  const Rect screen = canvas.ToScreenRect(*rt, local);
  if (!std::isfinite(screen.x) || !std::isfinite(screen.y)) return false;
  // Pixels per canvas unit: the canvas's factor with the object's own scale, as the rectangle shows.
  float scale = canvas.rootCanvas().scaleFactor();
  if (local.width > 0 && screen.width > 0) scale = screen.width / local.width;
  else if (local.height > 0 && screen.height > 0) scale = screen.height / local.height;
  if (!(scale > 0) || !std::isfinite(scale)) return false;

  // The layout follows from the text and its box alone: kept while they stay.
  Hasher content;
  content(text.text)(text.fontSize)(scale)(local.width)(local.height)(text.horizontalAlignment)(text.verticalAlignment)(
      text.wrap)(text.direction);
  for (const std::shared_ptr<Font>& font : TextLayout::StackWith(text.font())) content(font ? font->GetInstanceID() : 0);
  GlyphRun& run = texts[text.GetInstanceID()];
  if (run.content != content.h || run.layout.fonts.empty()) {
    run.layout = text.Layout(scale);
    run.content = content.h;
    FetchBitmaps(run);
  }
  run.used = true;
  if (run.layout.glyphs.empty()) return false;

  // The box's top-left corner in frame pixels (rows down).
  item.kind = Item::Kind::Text;
  item.left = screen.x;
  item.top = static_cast<float>(height) - (screen.y + screen.height);
  item.tint = text.color;
  item.run = &run;
  item.bounds = GlyphBounds(run.layout, run.bitmaps, item.left, item.top, whole);
  if (item.bounds.empty()) return false;
  Hasher h;
  h(1)(content.h)(item.left)(item.top)(item.tint);
  item.signature = h.h;
  return true;
}

void SoftwareRenderer::State::PrepareGui(std::vector<GuiItem>& items) {
  for (auto& [key, run] : guiTexts) run.used = false;
  for (const GUIDrawText& text : GUI::drawList()) {
    if (text.layout.glyphs.empty()) continue;
    // Pixels whose centre lies inside the clip rectangle.
    GuiItem item;
    item.clip = {PixelFrom(text.clip.x, width), PixelFrom(text.clip.y, height),
                 PixelFrom(text.clip.x + text.clip.width, width), PixelFrom(text.clip.y + text.clip.height, height)};
    if (item.clip.empty() || !(Mathf::Clamp01(text.color.a) > 0)) continue;
    Hasher glyphs;
    glyphs(text.layout.pixelSize);
    for (const TextLayout::Glyph& g : text.layout.glyphs) glyphs(g.font->GetInstanceID())(g.glyph);
    GlyphRun& run = guiTexts[glyphs.h];
    if (run.bitmaps.size() != text.layout.glyphs.size()) {
      run.layout.pixelSize = text.layout.pixelSize;
      run.layout.glyphs = text.layout.glyphs;
      FetchBitmaps(run);
      run.layout.glyphs.clear();  // the positions are the draw list's
    }
    run.used = true;
    item.layout = &text.layout;
    item.bitmaps = &run.bitmaps;
    item.left = text.left;
    item.top = text.top;
    item.color = text.color;
    item.bounds = GlyphBounds(text.layout, run.bitmaps, text.left, text.top, item.clip.Intersect(whole));
    if (item.bounds.empty()) continue;
    Hasher h;
    h(glyphs.h)(text.left)(text.top)(text.color)(item.clip.x0)(item.clip.y0)(item.clip.x1)(item.clip.y1);
    for (const TextLayout::Glyph& g : text.layout.glyphs) h(g.x)(g.y);
    item.signature = h.h;
    items.push_back(std::move(item));
  }
  std::erase_if(guiTexts, [](const auto& entry) { return !entry.second.used; });
}
#endif

bool SoftwareRenderer::State::PrepareSkeleton(SkeletonGraphic& graphic, Canvas& canvas, Item& item) {
  RectTransform* rt = graphic.rectTransform();
  const SkeletonPose* pose = graphic.pose();
  if (!rt || !pose) return false;
  Rect local = rt->rect();
  if (local.width <= 0 || local.height <= 0) return false;
  Rect screen = canvas.ToScreenRect(*rt, local);
  if (!(screen.width > 0) || !(screen.height > 0)) return false;

  item.kind = Item::Kind::Skeleton;
  item.mesh = &pose->data().mesh();
  const SkeletonMesh& mesh = *item.mesh;
  std::vector<Vector3> positions = pose->SkinnedPositions();
  // Frame coordinates: x right, y down from the top row.
  item.points.reserve(positions.size());
  for (const Vector3& p : positions) {
    Vector2 s = graphic.FitPoint(p, screen);
    item.points.push_back({s.x, static_cast<float>(height) - s.y});
  }
  Hasher h;
  h(2)(item.mesh)(graphic.color);
  h.Bytes(item.points.data(), item.points.size() * sizeof(Vector2));
  for (const SkeletonSubmesh& sub : mesh.submeshes) {
    const Texture2D* texture = graphic.BaseColorImage(sub.image);
    if (texture && (texture->width() <= 0 || texture->height() <= 0)) texture = nullptr;
    item.textures.push_back(texture);
    item.bases.push_back({sub.baseColor.r * graphic.color.r, sub.baseColor.g * graphic.color.g,
                          sub.baseColor.b * graphic.color.b, sub.baseColor.a * graphic.color.a});
    h(texture ? texture->GetInstanceID() : 0)(texture ? texture->changeCount() : 0)(item.bases.back());
    // The pixels of its triangles that draw anything.
    const size_t end = std::min(sub.firstIndex + sub.indexCount, mesh.indices.size());
    for (size_t i = sub.firstIndex; i + 3 <= end; i += 3) {
      const Vector2 a = item.points[mesh.indices[i]], b = item.points[mesh.indices[i + 1]], c = item.points[mesh.indices[i + 2]];
      const float area = Edge(a, b, c);
      if (!std::isfinite(area) || area == 0) continue;
      PixelRect r;
      PixelRange(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), width, r.x0, r.x1);
      PixelRange(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), height, r.y0, r.y1);
      item.bounds = item.bounds.Union(r);
    }
  }
  item.signature = h.h;
  return !item.bounds.empty();
}

void SoftwareRenderer::State::Draw(uint8_t* out, const Item& item, PixelRect clip) const {
  clip = clip.Intersect(item.bounds);
  if (clip.empty()) return;
  switch (item.kind) {
    case Item::Kind::Image:
      DrawImage(out, item, clip);
      return;
    case Item::Kind::Text:
#if !defined(ORVANE_NO_TEXT)
      DrawGlyphs(out, item.run->layout, item.run->bitmaps, item.left, item.top, item.tint, clip);
#endif
      return;
    case Item::Kind::Skeleton:
      DrawSkeleton(out, item, clip);
      return;
  }
}

void SoftwareRenderer::State::DrawImage(uint8_t* out, const Item& item, PixelRect clip) const {
  const Texture2D* texture = item.texture;
  const Rect sr = item.sr;
  const Color tint = item.tint;
  auto rowOf = [&](int y) { return out + (static_cast<size_t>(y) * static_cast<size_t>(width)) * 4; };
  // The texel row for frame row y.
  auto texelRow = [&](const Texture2D& t, Rect r, int y) {
    const float v = (static_cast<float>(y) + 0.5f - item.top) / item.height;
    const int hi = std::min(static_cast<int>(r.y + r.height), t.height()) - 1;
    const int lo = std::min(static_cast<int>(r.y), hi);
    return std::clamp(static_cast<int>(std::floor(r.y + v * r.height)), lo, hi);
  };

  if (item.material) {
    // The shader's pixels, from the sprite's texture (a white texel without one), prepared once.
    static const Texture2D white(1, 1, Color::white());
    const Texture2D* source = texture && texture->width() > 0 && texture->height() > 0 ? texture : &white;
    const Rect r = source == &white ? Rect{0, 0, 1, 1} : sr;
    const Shader* shader = item.material->shader();
    const float tw = static_cast<float>(source->width()), th = static_cast<float>(source->height());
    ShaderContext context;
    context.source = source;
    context.material = item.material;
    const Shader::Function function = shader ? shader->Prepare(context) : Shader::Function{};
    // Each column's u, the same for every row.
    std::vector<float> us(static_cast<size_t>(clip.x1 - clip.x0));
    for (int x = clip.x0; x < clip.x1; ++x) {
      const float u = (static_cast<float>(x) + 0.5f - item.left) / item.width;
      us[static_cast<size_t>(x - clip.x0)] = (r.x + u * r.width) / tw;
    }
    // Shaders often give a few colours over and over: the last opaque one's bytes are kept.
    Color lastColor{-1, -1, -1, -1};
    uint8_t lastBytes[4] = {0, 0, 0, 255};
    for (int y = clip.y0; y < clip.y1; ++y) {
      const float v = (static_cast<float>(y) + 0.5f - item.top) / item.height;  // 0 at the rectangle's top
      context.uv.y = 1.0f - (r.y + v * r.height) / th;
      uint8_t* row = rowOf(y);
      for (int x = clip.x0; x < clip.x1; ++x) {
        context.uv.x = us[static_cast<size_t>(x - clip.x0)];
        const Color c = function ? function(context) : context.Sample(context.uv);
        const float a = Mathf::Clamp01(c.a * tint.a);
        if (!(a > 0)) continue;
        uint8_t* d = row + static_cast<size_t>(x) * 4;
        if (a >= 1 && c == lastColor) {
          std::memcpy(d, lastBytes, 4);
          continue;
        }
        BlendOver(d, Mathf::Clamp01(c.r * tint.r), Mathf::Clamp01(c.g * tint.g), Mathf::Clamp01(c.b * tint.b), a);
        if (a >= 1) {
          lastColor = c;
          std::memcpy(lastBytes, d, 4);
        }
      }
    }
    return;
  }

  // A see-through fill keeps the float path: its alpha need not be a whole byte (0.5 blends
  // exactly half).
  Color32 tint8;
  if (ByteColor(tint, tint8) && (texture || tint8.a == 255)) {
    const size_t span = static_cast<size_t>(clip.x1 - clip.x0);
    for (int y = clip.y0; y < clip.y1; ++y) {
      uint8_t* dst = rowOf(y) + static_cast<size_t>(clip.x0) * 4;
      if (!texture) {
        // An opaque rectangle of one colour.
        const Color32 c{tint8.r, tint8.g, tint8.b, 255};
        for (size_t i = 0; i < span; ++i) std::memcpy(dst + i * 4, &c, 4);
        continue;
      }
      const uint8_t* texels =
          &texture->pixels()[static_cast<size_t>(texelRow(*texture, sr, y)) * static_cast<size_t>(texture->width()) * 4];
      Blend::TexelsOver(dst, texels, item.texelX.data() + (clip.x0 - item.bounds.x0), span, tint8);
    }
    return;
  }

  for (int y = clip.y0; y < clip.y1; ++y) {
    const int ty = texture ? texelRow(*texture, sr, y) : 0;
    uint8_t* row = rowOf(y);
    for (int x = clip.x0; x < clip.x1; ++x) {
      float r = tint.r, g = tint.g, b = tint.b, a = tint.a;
      if (texture) {
        const uint8_t* t = &texture->pixels()[(static_cast<size_t>(ty) * static_cast<size_t>(texture->width()) +
                                               static_cast<size_t>(item.texelX[static_cast<size_t>(x - item.bounds.x0)])) * 4];
        r *= t[0] / 255.0f;
        g *= t[1] / 255.0f;
        b *= t[2] / 255.0f;
        a *= t[3] / 255.0f;
      }
      a = Mathf::Clamp01(a);
      if (a <= 0) continue;
      BlendOver(row + static_cast<size_t>(x) * 4, Mathf::Clamp01(r), Mathf::Clamp01(g), Mathf::Clamp01(b), a);
    }
  }
}

void SoftwareRenderer::State::DrawSkeleton(uint8_t* out, const Item& item, PixelRect clip) const {
  const SkeletonMesh& mesh = *item.mesh;
  const std::vector<Vector2>& points = item.points;
  for (size_t s = 0; s < mesh.submeshes.size(); ++s) {
    const SkeletonSubmesh& sub = mesh.submeshes[s];
    const Texture2D* texture = item.textures[s];
    const Color base = item.bases[s];
    const size_t end = std::min(sub.firstIndex + sub.indexCount, mesh.indices.size());
    for (size_t i = sub.firstIndex; i + 3 <= end; i += 3) {
      const uint32_t ia = mesh.indices[i], ib = mesh.indices[i + 1], ic = mesh.indices[i + 2];
      const Vector2 a = points[ia], b = points[ib], c = points[ic];
      const float area = Edge(a, b, c);
      if (!std::isfinite(area) || area == 0) continue;
      int x0, x1, y0, y1;
      PixelRange(std::min({a.x, b.x, c.x}), std::max({a.x, b.x, c.x}), width, x0, x1);
      PixelRange(std::min({a.y, b.y, c.y}), std::max({a.y, b.y, c.y}), height, y0, y1);
      x0 = std::max(x0, clip.x0), x1 = std::min(x1, clip.x1);
      y0 = std::max(y0, clip.y0), y1 = std::min(y1, clip.y1);
      for (int y = y0; y < y1; ++y) {
        uint8_t* row = out + (static_cast<size_t>(y) * static_cast<size_t>(width)) * 4;
        for (int x = x0; x < x1; ++x) {
          // Barycentric weights of the pixel centre; it is covered when none is negative.
          const Vector2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
          // A weight is negative when its edge's sign is the area's opposite (the quotient of finite
          // coordinates cannot vanish into zero), so only covered pixels divide.
          const float ea = Edge(b, c, p), eb = Edge(c, a, p), ec = Edge(a, b, p);
          if (area > 0 ? (ea < 0 || eb < 0 || ec < 0) : (ea > 0 || eb > 0 || ec > 0)) continue;
          const float la = ea / area, lb = eb / area, lc = ec / area;
          float r = base.r, g = base.g, bl = base.b, al = base.a;
          if (texture) {
            // Texture coordinates repeat; (0, 0) is the image's top-left corner.
            float u = la * mesh.uvs[ia].x + lb * mesh.uvs[ib].x + lc * mesh.uvs[ic].x;
            float v = la * mesh.uvs[ia].y + lb * mesh.uvs[ib].y + lc * mesh.uvs[ic].y;
            u -= std::floor(u);
            v -= std::floor(v);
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

#if !defined(ORVANE_NO_TEXT)
void SoftwareRenderer::State::DrawGlyphs(uint8_t* out, const TextLayout& layout, const std::vector<GlyphBitmap>& bitmaps,
                                         float boxLeft, float boxTop, Color c, PixelRect clip) const {
  clip = clip.Intersect(whole);
  // Pens and baselines land on whole pixels so glyphs keep the crisp edges their hinting gave them.
  const float alpha = Mathf::Clamp01(c.a);
  if (alpha <= 0 || clip.empty()) return;
  const float r = Mathf::Clamp01(c.r), g = Mathf::Clamp01(c.g), b = Mathf::Clamp01(c.b);
  // Coverage × alpha in bytes; the channels as the clamped colour's bytes.
  const Color32 ink = Color32::From({r, g, b, alpha});
  for (size_t i = 0; i < layout.glyphs.size(); ++i) {
    const GlyphBitmap& glyph = bitmaps[i];
    if (glyph.coverage.empty()) continue;
    const int penX = static_cast<int>(std::lround(boxLeft + layout.glyphs[i].x));
    const int baseY = static_cast<int>(std::lround(boxTop + layout.glyphs[i].y));
    const int gx = penX + glyph.left, gy = baseY - glyph.top;
    const int x0 = std::max(gx, clip.x0), x1 = std::min(gx + glyph.width, clip.x1);
    const int y0 = std::max(gy, clip.y0), y1 = std::min(gy + glyph.height, clip.y1);
    for (int y = y0; y < y1; ++y) {
      const uint8_t* cov = &glyph.coverage[static_cast<size_t>(y - gy) * static_cast<size_t>(glyph.width)];
      uint8_t* row = out + (static_cast<size_t>(y) * static_cast<size_t>(width)) * 4;
      for (int x = x0; x < x1; ++x) {
        const uint8_t coverage = cov[x - gx];
        if (coverage == 0) continue;
        BlendOver8(row + static_cast<size_t>(x) * 4, ink.r, ink.g, ink.b, Div255(uint32_t{coverage} * ink.a));
      }
    }
  }
}
#endif

Damage SoftwareRenderer::State::DrawCanvases(bool redrawAll) {
  std::vector<Batch> batches;
  std::vector<GameObject*> roots = Scene::roots();
  for (GameObject* root : roots) Collect(*root, -1, batches);
  std::stable_sort(batches.begin(), batches.end(),
                   [](const Batch& a, const Batch& b) { return a.canvas->sortingOrder < b.canvas->sortingOrder; });
#if !defined(ORVANE_NO_TEXT)
  for (auto& [id, run] : texts) run.used = false;
#endif
  std::vector<Item> items;
  for (Batch& batch : batches) {
    for (const Behaviour* graphic : batch.graphics) {
      Item item;
      bool drawn = false;
      if (auto* image = dynamic_cast<const Image*>(graphic)) drawn = PrepareImage(*image, *batch.canvas, item);
#if !defined(ORVANE_NO_TEXT)
      else drawn = PrepareText(static_cast<const TextGraphic&>(*graphic), *batch.canvas, item);
#endif
      if (!drawn) continue;
      item.id = graphic->GetInstanceID();
      items.push_back(std::move(item));
    }
    for (SkeletonGraphic* skeleton : batch.skeletons) {
      Item item;
      if (!PrepareSkeleton(*skeleton, *batch.canvas, item)) continue;
      item.id = skeleton->GetInstanceID();
      items.push_back(std::move(item));
    }
  }
#if !defined(ORVANE_NO_TEXT)
  std::erase_if(texts, [](const auto& entry) { return !entry.second.used; });
#endif

  // What changed since last frame: items new, gone, moved or changed, at both places. Items kept
  // as they were must also keep their order, or what overlaps may show the other way round.
  Damage damage;
  if (redrawAll) {
    damage.Add(whole);
  } else {
    std::unordered_map<int32_t, size_t> before;
    before.reserve(drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) before.emplace(drawn[i].id, i);
    std::vector<bool> seen(drawn.size(), false);
    size_t lastKept = 0;
    bool inOrder = true, anyKept = false;
    for (const Item& item : items) {
      auto it = before.find(item.id);
      if (it == before.end()) {
        damage.Add(item.bounds);
        continue;
      }
      const Drawn& old = drawn[it->second];
      seen[it->second] = true;
      if (old.signature == item.signature && old.bounds == item.bounds) {
        if (anyKept && it->second < lastKept) inOrder = false;
        lastKept = it->second;
        anyKept = true;
        continue;
      }
      damage.Add(old.bounds);
      damage.Add(item.bounds);
    }
    for (size_t i = 0; i < drawn.size(); ++i)
      if (!seen[i]) damage.Add(drawn[i].bounds);
    if (!inOrder) damage = Damage(), damage.Add(whole);
  }

  uint8_t* out = scene->writablePixels().data();
  for (const PixelRect& r : damage.rects()) {
    OverRect(r, [&](PixelRect band) {
      FillRect(out, width, band, clear);
      for (const Item& item : items) Draw(out, item, band);
    });
  }
  lastDrawnPixels = damage.area();
  drawn.clear();
  drawn.reserve(items.size());
  for (const Item& item : items) drawn.push_back({item.id, item.signature, item.bounds});
  return damage;
}

Texture2D* SoftwareRenderer::State::RunEffects(Camera* camera, Damage& changed) {
  // The hooks of this frame, gathered first: a hook may add or remove components.
  std::vector<IRenderImageHook*> hooks;
  if (camera) {
    for (const std::unique_ptr<Component>& c : camera->gameObject().components()) {
      auto* hook = dynamic_cast<IRenderImageHook*>(c.get());
      if (!hook || c->destroyed()) continue;
      if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && !b->enabled()) continue;
      hooks.push_back(hook);
    }
  }
  // Those that change anything this frame, with what they change (nullopt: they cannot tell).
  std::vector<std::pair<IRenderImageHook*, std::optional<PixelRect>>> active;
  for (IRenderImageHook* hook : hooks) {
    std::optional<PixelRect> reach;
    try {
      reach = hook->RenderImageReach(*scene);
    } catch (const std::exception& e) {
      Log::Error(std::string("OnRenderImage: ") + e.what());
      continue;
    }
    if (reach) *reach = reach->Intersect(whole);
    if (reach && reach->empty()) continue;
    active.emplace_back(hook, reach);
  }
  // Where the frame last showed the effect's picture now shows the canvases' again, or the new one.
  changed.Add(postReach);
  postReach = {};
  if (active.empty()) {
    postStale = true;  // it no longer follows the canvases' picture
    return scene.get();
  }

  auto run = [](auto&& pass) {
    try {
      pass();
      return true;
    } catch (const std::exception& e) {
      Log::Error(std::string("OnRenderImage: ") + e.what());
    } catch (...) {
      Log::Error("OnRenderImage: unknown exception");
    }
    return false;
  };
  auto sameSize = [this](const Texture2D& t) {
    if (t.width() == width && t.height() == height) return true;
    Log::Error("OnRenderImage: the destination changed size; its picture is dropped");
    return false;
  };

  if (active.size() == 1 && active[0].second) {
    // One effect over part of the frame: its picture is the canvases' with the reach drawn over.
    const PixelRect reach = *active[0].second;
    if (!post || post->width() != width || post->height() != height) {
      post = std::make_shared<Texture2D>(width, height, scene->pixels());
    } else if (postStale) {
      std::span<uint8_t> to = post->writablePixels();
      std::memcpy(to.data(), scene->pixels().data(), to.size());
    } else {
      // Everywhere else post already holds the canvases' pixels of last frame, and the pass draws
      // all of its reach.
      uint8_t* to = post->writablePixels().data();
      for (const PixelRect& r : changed.rects())
        for (const PixelRect& part : Outside(r, reach)) CopyRect(scene->pixels().data(), to, width, part);
    }
    IRenderImageHook* hook = active[0].first;
    const bool ok = run([&] { hook->OnRenderImage(*scene, *post, reach); });
    if (!ok || !sameSize(*post)) {
      post.reset();
      postStale = true;
      return scene.get();
    }
    changed.Add(reach);
    postReach = reach;
    postStale = false;
    return post.get();
  }

  // Otherwise each hook over the whole frame, in turn, its destination starting as its source.
  std::shared_ptr<Texture2D> source = scene;
  for (const auto& entry : active) {
    IRenderImageHook* hook = entry.first;
    auto destination = std::make_shared<Texture2D>(width, height, source->pixels());
    if (!run([&] { hook->OnRenderImage(*source, *destination); }) || !sameSize(*destination)) continue;
    source = std::move(destination);
  }
  if (source == scene) return scene.get();
  post = std::move(source);
  postStale = true;  // not the canvases' picture outside a reach
  changed = Damage();
  changed.Add(whole);
  postReach = whole;
  return post.get();
}

void SoftwareRenderer::State::DrawGui(const Texture2D& base, Damage changed, bool redrawAll) {
  std::vector<GuiItem> items;
#if !defined(ORVANE_NO_TEXT)
  PrepareGui(items);
#endif
  if (redrawAll) {
    changed = Damage();
    changed.Add(whole);
  } else {
    // GUI texts are told apart by what they are and where: those in only one of the two lists
    // changed; the rest must keep their order.
    std::unordered_multimap<uint64_t, size_t> before;
    for (size_t i = 0; i < guiDrawn.size(); ++i) before.emplace(guiDrawn[i].signature, i);
    std::vector<bool> seen(guiDrawn.size(), false);
    bool inOrder = true, anyKept = false;
    size_t lastKept = 0;
    for (const GuiItem& item : items) {
      bool kept = false;
      auto [from, to] = before.equal_range(item.signature);
      for (auto it = from; it != to; ++it) {
        if (seen[it->second] || guiDrawn[it->second].bounds != item.bounds) continue;
        seen[it->second] = true;
        if (anyKept && it->second < lastKept) inOrder = false;
        lastKept = it->second;
        anyKept = kept = true;
        break;
      }
      if (!kept) changed.Add(item.bounds);
    }
    for (size_t i = 0; i < guiDrawn.size(); ++i)
      if (!seen[i]) changed.Add(guiDrawn[i].bounds);
    if (!inOrder)
      for (const GuiItem& item : items) changed.Add(item.bounds);
  }
  for (const PixelRect& r : changed.rects()) {
    OverRect(r, [&](PixelRect band) {
      CopyRect(base.pixels().data(), frame.data(), width, band);
#if !defined(ORVANE_NO_TEXT)
      for (const GuiItem& item : items)
        if (item.bounds.Intersects(band))
          DrawGlyphs(frame.data(), *item.layout, *item.bitmaps, item.left, item.top, item.color, band.Intersect(item.clip));
#endif
    });
  }
  guiDrawn.clear();
  for (const GuiItem& item : items) {
    GuiItem kept;
    kept.signature = item.signature;
    kept.bounds = item.bounds;
    guiDrawn.push_back(kept);
  }
}

SoftwareRenderer::SoftwareRenderer() : state_(std::make_unique<State>()) {}
SoftwareRenderer::~SoftwareRenderer() = default;

void SoftwareRenderer::Render() {
  State& s = *state_;
  const int w = std::max(0, Screen::width()), h = std::max(0, Screen::height());
  Camera* camera = Camera::main();
  const Color32 clear = Color32::From(camera ? camera->backgroundColor : clearColor);
  bool redrawAll = !drawDamageOnly || !s.valid || w != s.width || h != s.height || !(clear == s.clear);
  if (w != s.width || h != s.height || !s.scene) {
    s.width = w;
    s.height = h;
    s.whole = {0, 0, w, h};
    s.scene = std::make_shared<Texture2D>(w, h, TextureFormat::RGBA32, false);
    s.post.reset();
    s.postStale = true;
    s.frame.assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
    redrawAll = true;
  }
  s.clear = clear;
  // Until this frame is drawn in full, nothing of the last one is to be trusted (a shader or a
  // hook that throws leaves it partly drawn).
  s.valid = false;
  Damage changed = s.DrawCanvases(redrawAll);
  if (redrawAll) s.postReach = s.whole;
  Texture2D* base = s.RunEffects(camera, changed);
  s.DrawGui(*base, changed, redrawAll);  // over the post-effects: the GUI is not part of the camera's picture
  s.valid = true;
}

const std::vector<uint8_t>& SoftwareRenderer::pixels() const { return state_->frame; }

int64_t SoftwareRenderer::lastDrawnPixels() const { return state_->lastDrawnPixels; }

std::shared_ptr<Texture2D> SoftwareRenderer::Capture() const {
  return std::make_shared<Texture2D>(state_->width, state_->height, state_->frame);
}

}  // namespace Engine
