#include "engine/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "engine/platform/File.h"
#include "engine/platform/Log.h"

namespace Engine {
namespace {

// One FreeType library for every font; each font holds it, so it goes only after the last font.
std::shared_ptr<void> Library() {
  // Held weakly, so this variable does not keep FreeType running; a font loaded after the last one
  // is gone starts it anew.
  static std::weak_ptr<void> shared;
  std::shared_ptr<void> library = shared.lock();
  if (library) return library;
  FT_Library raw = nullptr;
  if (FT_Init_FreeType(&raw) != 0) return nullptr;
  library = std::shared_ptr<void>(raw, [](void* l) { FT_Done_FreeType(static_cast<FT_Library>(l)); });
  shared = library;
  return library;
}

Font::FontLoader& Loader() {
  static Font::FontLoader loader;
  return loader;
}

// Row `y` (0 at the top) of a FreeType bitmap, whichever way its rows run in memory.
const unsigned char* Row(const FT_Bitmap& bitmap, int y) {
  const ptrdiff_t pitch = bitmap.pitch;
  if (pitch >= 0) return bitmap.buffer + static_cast<ptrdiff_t>(y) * pitch;
  return bitmap.buffer + static_cast<ptrdiff_t>(static_cast<int>(bitmap.rows) - 1 - y) * -pitch;
}

// One coverage byte per pixel of a bitmap in FreeType's mono, gray or premultiplied BGRA form;
// empty for any other form.
std::vector<uint8_t> CoverageOf(const FT_Bitmap& bitmap) {
  const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
  std::vector<uint8_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (int y = 0; y < height; ++y) {
    const unsigned char* row = Row(bitmap, y);
    uint8_t* dst = out.data() + static_cast<size_t>(y) * static_cast<size_t>(width);
    for (int x = 0; x < width; ++x) {
      switch (bitmap.pixel_mode) {
        case FT_PIXEL_MODE_MONO: dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0; break;
        case FT_PIXEL_MODE_GRAY: dst[x] = static_cast<uint8_t>(std::min(255, row[x] * 255 / levels)); break;
        case FT_PIXEL_MODE_BGRA: {
          // Premultiplied: alpha less half the luminance keeps outlines and dark features inked.
          const unsigned char* p = row + static_cast<ptrdiff_t>(x) * 4;
          const int luma = (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
          dst[x] = static_cast<uint8_t>(std::clamp(p[3] - luma / 2, 0, 255));
          break;
        }
        default: return {};
      }
    }
  }
  return out;
}

// `source` (width × height coverage) resampled by `scale`: each output pixel is the mean of the
// source area it covers.
std::vector<uint8_t> Resample(const std::vector<uint8_t>& source, int width, int height, int outWidth,
                              int outHeight, double scale) {
  // Per output column (then row): the source pixels it covers and the share of each.
  struct Tap {
    int first;
    std::vector<float> weights;
  };
  auto taps = [scale](int outSize, int inSize) {
    std::vector<Tap> out(static_cast<size_t>(outSize));
    for (int o = 0; o < outSize; ++o) {
      const double a = o / scale, b = std::min((o + 1) / scale, static_cast<double>(inSize));
      Tap& tap = out[static_cast<size_t>(o)];
      tap.first = std::min(static_cast<int>(a), inSize - 1);
      for (int i = tap.first; i < inSize && i < b; ++i) {
        const double share = std::min<double>(i + 1, b) - std::max<double>(i, a);
        tap.weights.push_back(static_cast<float>(std::max(share, 0.0) * scale));
      }
    }
    return out;
  };
  const std::vector<Tap> columns = taps(outWidth, width), rows = taps(outHeight, height);
  std::vector<uint8_t> out(static_cast<size_t>(outWidth) * static_cast<size_t>(outHeight));
  for (int y = 0; y < outHeight; ++y) {
    const Tap& ty = rows[static_cast<size_t>(y)];
    for (int x = 0; x < outWidth; ++x) {
      const Tap& tx = columns[static_cast<size_t>(x)];
      float sum = 0;
      for (size_t j = 0; j < ty.weights.size(); ++j) {
        const uint8_t* row = &source[static_cast<size_t>(ty.first + static_cast<int>(j)) * static_cast<size_t>(width)];
        float line = 0;
        for (size_t i = 0; i < tx.weights.size(); ++i) line += tx.weights[i] * row[tx.first + static_cast<int>(i)];
        sum += ty.weights[j] * line;
      }
      out[static_cast<size_t>(y) * static_cast<size_t>(outWidth) + static_cast<size_t>(x)] =
          static_cast<uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
    }
  }
  return out;
}

}  // namespace

Font::Font(std::vector<uint8_t> bytes, std::string name) : Object(std::move(name)), bytes_(std::move(bytes)) {}

// A load that fails partway also ends here, hence the null checks. The face is closed in the body,
// while library_, a member, still holds FreeType open.
Font::~Font() {
  if (hbFont_) hb_font_destroy(hbFont_);
  if (hbFace_) hb_face_destroy(hbFace_);
  if (hbBlob_) hb_blob_destroy(hbBlob_);
  if (face_) FT_Done_Face(face_);
}

Result<std::shared_ptr<Font>> Font::LoadFromFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  size_t filled = 0;
  std::optional<FileError> failed = ReadFileToRoom(
      path,
      [&bytes](size_t size, size_t) {
        bytes.resize(size);
        return reinterpret_cast<char*>(bytes.data());
      },
      filled);
  if (failed) return Result<std::shared_ptr<Font>>::Fail("Font: cannot read " + path);
  bytes.resize(filled);
  return LoadFromMemory(std::move(bytes), std::filesystem::path(path).stem().string());
}

Result<std::shared_ptr<Font>> Font::LoadFromMemory(std::vector<uint8_t> bytes, std::string name) {
  std::shared_ptr<Font> font(new Font(std::move(bytes), std::move(name)));
  font->library_ = Library();
  if (!font->library_) return Result<std::shared_ptr<Font>>::Fail("Font: FreeType could not start");
  const auto* data = font->bytes_.data();
  const auto size = static_cast<FT_Long>(font->bytes_.size());
  FT_Face face = nullptr;
  FT_Error error = FT_New_Memory_Face(static_cast<FT_Library>(font->library_.get()), data, size, 0, &face);
  if (error != 0 || !face)
    return Result<std::shared_ptr<Font>>::Fail("Font: " + font->name() + " is not a font (FreeType error " +
                                               std::to_string(error) + ")");
  font->face_ = face;
  // Outlines, or bitmaps at fixed sizes in an OpenType file (HarfBuzz shapes with its tables).
  if (!FT_IS_SCALABLE(face) && !(FT_IS_SFNT(face) && FT_HAS_FIXED_SIZES(face) && face->num_fixed_sizes > 0))
    return Result<std::shared_ptr<Font>>::Fail("Font: " + font->name() + " is not a scalable font");
  font->hbBlob_ = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(font->bytes_.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font->hbFace_ = hb_face_create(font->hbBlob_, 0);
  font->hbFont_ = hb_font_create(font->hbFace_);
  return Result<std::shared_ptr<Font>>::Ok(std::move(font));
}

const std::vector<std::shared_ptr<Font>>& Font::DefaultStack() {
  static const std::vector<std::shared_ptr<Font>> stack = [] {
    struct Entry {
      const char* path;
      hb_script_t script;
    }
#if defined(__EMSCRIPTEN__)
    // The browser page brings DejaVu Sans alone (web/CMakeLists.txt): the fallback and emoji fonts
    // weigh megabytes. Other scripts draw with a font the content brings.
    entries[] = {{DefaultPath, HB_SCRIPT_INVALID}};
#else
    entries[] = {{DefaultPath, HB_SCRIPT_INVALID},          {FallbackPath, HB_SCRIPT_INVALID},
                 {ArabicPath, HB_SCRIPT_ARABIC},            {HebrewPath, HB_SCRIPT_HEBREW},
                 {DevanagariPath, HB_SCRIPT_DEVANAGARI},    {ThaiPath, HB_SCRIPT_THAI},
                 {EmojiPath, static_cast<hb_script_t>(EmojiScript)}};
#endif
    std::vector<std::shared_ptr<Font>> fonts;
    for (const Entry& entry : entries) {
      Result<std::shared_ptr<Font>> font = LoadFromFile(entry.path);
      if (!font) {
        Log::Error(font.error + " (default font stack)");
        continue;
      }
      (*font)->script_ = entry.script;
      (*font)->inDefaultStack_ = true;
      fonts.push_back(std::move(*font));
    }
    return fonts;
  }();
  return stack;
}

void Font::SetFontLoader(FontLoader loader) { Loader() = std::move(loader); }

// Without a loader set, every name gives nullptr.
std::shared_ptr<Font> Font::Load(const std::string& name) { return Loader() ? Loader()(name) : nullptr; }

// FreeType returns index 0 for a character the font does not map.
bool Font::HasGlyph(char32_t codepoint) const { return FT_Get_Char_Index(face_, codepoint) != 0; }

FontMetrics Font::Metrics(float pixelSize) const {
  // Units of the em square scaled to pixels; hhea values, as HarfBuzz reads them.
  hb_font_extents_t extents{};
  // Sizes are in 1/64 pixel: 16 pixels become 1024, and an ascender of 768 comes back as 12.
  // HarfBuzz gives the descender as negative below the baseline, so it is negated to a positive
  // depth.
  const int scale = static_cast<int>(pixelSize * 64.0f);
  hb_font_set_scale(hbFont_, scale, scale);
  hb_font_get_h_extents(hbFont_, &extents);
  return {extents.ascender / 64.0f, -extents.descender / 64.0f, extents.line_gap / 64.0f};
}

bool Font::colorBitmaps() const { return !FT_IS_SCALABLE(face_); }

int64_t Font::MaxGlyphSide(int32_t size64) {
  return int64_t{MaxGlyphEms} * std::max(size64, 0) / 64 + MaxGlyphMargin;
}

bool Font::Fits(uint32_t glyph, int32_t size64, int64_t width, int64_t height) const {
  const int64_t side = MaxGlyphSide(size64);
  if (width <= side && height <= side && width * height <= MaxGlyphPixels) return true;
  if (!refusedLogged_) {
    refusedLogged_ = true;
    Log::Warning("Font: " + name() + " glyph " + std::to_string(glyph) + " would be " + std::to_string(width) +
                 " x " + std::to_string(height) + " pixels at size " + std::to_string(size64 / 64) +
                 " (at most " + std::to_string(side) + " a side); such glyphs of this font draw nothing");
  }
  return false;
}

GlyphBitmap Font::Rasterize(uint32_t glyph, int32_t size64) const {
  if (size64 <= 0) return {};
  if (FT_IS_SCALABLE(face_)) {
    if (FT_Set_Char_Size(face_, 0, size64, 72, 72) != 0) return {};
    // Light hinting moves outlines only vertically, so the advances HarfBuzz gives still hold.
    if (FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_LIGHT) != 0) return {};
    FT_GlyphSlot slot = face_->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      // The bitmap covers the outline's box rounded out to whole pixels: refuse it before
      // FreeType allocates it.
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      const int64_t width = ((int64_t{box.xMax} + 63) >> 6) - (int64_t{box.xMin} >> 6);
      const int64_t height = ((int64_t{box.yMax} + 63) >> 6) - (int64_t{box.yMin} >> 6);
      if (!Fits(glyph, size64, width, height)) return {};
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_LIGHT) != 0) return {};
    return FromSlot(glyph, size64, 1.0);
  }
  // Bitmaps at fixed sizes: the smallest strike at least as large as asked, else the largest.
  int best = 0;
  for (int i = 0; i < face_->num_fixed_sizes; ++i) {
    const FT_Pos ppem = face_->available_sizes[i].y_ppem, bestPpem = face_->available_sizes[best].y_ppem;
    const bool large = ppem >= size64, bestLarge = bestPpem >= size64;
    if ((large && (!bestLarge || ppem < bestPpem)) || (!large && !bestLarge && ppem > bestPpem)) best = i;
  }
  if (FT_Select_Size(face_, best) != 0) return {};
  const FT_Pos strike = face_->available_sizes[best].y_ppem;  // 26.6
  if (strike <= 0) return {};
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_COLOR) != 0) return {};
  if (face_->glyph->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0)
    return {};
  return FromSlot(glyph, size64, static_cast<double>(size64) / static_cast<double>(strike));
}

GlyphBitmap Font::FromSlot(uint32_t glyph, int32_t size64, double scale) const {
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  const int width = static_cast<int>(bitmap.width), height = static_cast<int>(bitmap.rows);
  // A bitmap without a column or a row has no ink (and FreeType may leave it no buffer).
  if (width <= 0 || height <= 0 || !bitmap.buffer) return {};
  const int64_t outWidth = std::llround(std::ceil(width * scale)), outHeight = std::llround(std::ceil(height * scale));
  if (outWidth <= 0 || outHeight <= 0 || !Fits(glyph, size64, outWidth, outHeight)) return {};
  std::vector<uint8_t> coverage = CoverageOf(bitmap);
  if (coverage.empty()) return {};
  GlyphBitmap out;
  out.width = static_cast<int>(outWidth);
  out.height = static_cast<int>(outHeight);
  out.left = static_cast<int>(std::lround(slot->bitmap_left * scale));
  out.top = static_cast<int>(std::lround(slot->bitmap_top * scale));
  out.coverage = scale == 1.0 ? std::move(coverage) : Resample(coverage, width, height, out.width, out.height, scale);
  return out;
}

}  // namespace Engine
