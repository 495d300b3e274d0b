#pragma once
// Font: a TrueType / OpenType face, the typeface a UI text draws with. FreeType rasterises its
// glyphs, HarfBuzz shapes with it. Fonts are assets: code holds them by std::shared_ptr (the
// loaders make them so; a font's saved reference in a text relies on it).
//
//   Result<std::shared_ptr<Font>> font = Font::LoadFromFile("/usr/share/fonts/.../DejaVuSans.ttf");
//   if (!font) Log::Error(font.error);     // "Font: cannot read ...", "Font: ... is not a font (...)"
//   auto bytes = bundle->LoadFontBytes("title");  // a bundle's "font" asset
//   Result<std::shared_ptr<Font>> fromBundle = Font::LoadFromMemory(std::move(*bytes), "title");
//
// The default stack is what a text without a font of its own draws with: DejaVu Sans first, then
// Droid Sans Fallback for the CJK characters DejaVu lacks, then Noto fonts for Arabic, Hebrew,
// Devanagari and Thai, each marked with its script (see TextLayout.h for how a character picks its
// font), and Noto Color Emoji last. A text with a font of its own still falls back on the default
// stack, character by character. Main thread only.
//
// Fonts come from outside (a bundle's fonts are content): a glyph whose bitmap would be larger than
// MaxGlyphSide or MaxGlyphPixels is drawn as nothing, logged once per font.
//
// Colour bitmap fonts (CBDT, as Noto Color Emoji): FreeType loads a glyph's colour bitmap at the
// font's fixed size and Rasterize scales it to the size asked. Texts draw in one colour, so the
// colour becomes coverage: alpha less half the luminance, so an emoji keeps its outline and its dark
// features at full ink and its light areas at half.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/Object.h"
#include "engine/core/Result.h"
#include "engine/platform/Export.h"

struct FT_FaceRec_;
struct hb_blob_t;
struct hb_face_t;
struct hb_font_t;

namespace Engine {

// A glyph rasterised at one size: an 8-bit coverage bitmap (row 0 at the top) and where it sits.
struct ORVANE_API GlyphBitmap {
  int width = 0;                  // pixels
  int height = 0;                 // pixels
  int left = 0;                   // from the pen position to the bitmap's left column, pixels
  int top = 0;                    // from the baseline up to the bitmap's top row, pixels
  std::vector<uint8_t> coverage;  // width × height, 0 (none) .. 255 (full)
};

// Vertical metrics at one size, in pixels.
struct ORVANE_API FontMetrics {
  float ascender = 0;   // baseline up to the top of the tallest glyphs
  float descender = 0;  // baseline down to the bottom (positive)
  float lineGap = 0;    // extra space between lines
  float lineHeight() const { return ascender + descender + lineGap; }
};

class ORVANE_API Font : public Object, public std::enable_shared_from_this<Font> {
 public:
  // The font stack of texts without a font, in its order (Debian's fonts-dejavu-core,
  // fonts-droid-fallback, fonts-noto-core and fonts-noto-color-emoji).
  static constexpr const char* DefaultPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  static constexpr const char* FallbackPath = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";
  static constexpr const char* ArabicPath = "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf";
  static constexpr const char* HebrewPath = "/usr/share/fonts/truetype/noto/NotoSansHebrew-Regular.ttf";
  static constexpr const char* DevanagariPath = "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf";
  static constexpr const char* ThaiPath = "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf";
  static constexpr const char* EmojiPath = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

  // ISO 15924's code for emoji, "Zsye", as a script tag: the emoji font's script().
  static constexpr uint32_t EmojiScript = (uint32_t{'Z'} << 24) | (uint32_t{'s'} << 16) | (uint32_t{'y'} << 8) | 'e';

  // Bounds of one glyph's bitmap: each side at most 16 × the pixel size + 32 pixels, and at most
  // MaxGlyphPixels in all. Real glyphs stay inside (Noto Sans Arabic's widest, U+FDFD, is 7.1 em).
  static constexpr int MaxGlyphEms = 16;
  static constexpr int MaxGlyphMargin = 32;                       // pixels
  static constexpr int64_t MaxGlyphPixels = int64_t{4096} * 4096;  // 16 MiB of coverage
  // The largest side a glyph may have at `size64` (pixel size × 64).
  static int64_t MaxGlyphSide(int32_t size64);

  // The font in a file, named after the file. Fails with "Font: cannot read PATH" or
  // "Font: PATH is not a font (FreeType error N)".
  static Result<std::shared_ptr<Font>> LoadFromFile(const std::string& path);
  // A font from its file's bytes (a bundle's font asset); the font keeps the bytes. Fails with
  // "Font: NAME is not a font (FreeType error N)".
  static Result<std::shared_ptr<Font>> LoadFromMemory(std::vector<uint8_t> bytes, std::string name);

  // The fonts at the paths above, loaded at the first call. A file that is missing is logged as an
  // error once ("Font: cannot read PATH (default font stack)") and left out, so the stack may be
  // shorter, or empty.
  static const std::vector<std::shared_ptr<Font>>& DefaultStack();

  // Turns a font asset's name into a font, or nullptr when there is none of that name (how texts
  // in templates name their fonts; installed by whoever opens the bundles). One for the process;
  // empty (the default) loads nothing.
  using FontLoader = std::function<std::shared_ptr<Font>(const std::string& name)>;
  static void SetFontLoader(FontLoader loader);
  // Through the loader; nullptr without one.
  static std::shared_ptr<Font> Load(const std::string& name);

  // Whether the font has a glyph for the Unicode code point.
  bool HasGlyph(char32_t codepoint) const;
  // The script the default stack holds this font for, as HarfBuzz's script tag (hb_script_t):
  // Arabic, Hebrew, Devanagari or Thai for the Noto fonts, EmojiScript for Noto Color Emoji; 0 for
  // every other font.
  uint32_t script() const { return script_; }
  // Whether the font is one of the default stack's.
  bool inDefaultStack() const { return inDefaultStack_; }
  // Whether the glyphs are colour bitmaps at fixed sizes (scaled to the size asked).
  bool colorBitmaps() const;
  FontMetrics Metrics(float pixelSize) const;
  // The glyph (by glyph id, as HarfBuzz gives them) rasterised at `size64` (pixel size × 64).
  // An id the font lacks, a glyph FreeType cannot draw, one without ink and one past the bounds
  // above give an empty bitmap.
  GlyphBitmap Rasterize(uint32_t glyph, int32_t size64) const;

  // HarfBuzz's font for shaping; its scale is set by whoever shapes (TextLayout).
  hb_font_t* shaper() const { return hbFont_; }

  ~Font() override;

 private:
  Font(std::vector<uint8_t> bytes, std::string name);
  // Coverage from a bitmap that FreeType loaded or rendered into the face's glyph slot, scaled
  // by `scale` (1 for outlines); empty past the bounds.
  GlyphBitmap FromSlot(uint32_t glyph, int32_t size64, double scale) const;
  // Whether a bitmap of width × height pixels fits the bounds at size64; logs the first refusal.
  bool Fits(uint32_t glyph, int32_t size64, int64_t width, int64_t height) const;

  std::vector<uint8_t> bytes_;  // the face reads from these: they outlive it
  std::shared_ptr<void> library_;
  FT_FaceRec_* face_ = nullptr;
  hb_blob_t* hbBlob_ = nullptr;
  hb_face_t* hbFace_ = nullptr;
  hb_font_t* hbFont_ = nullptr;
  uint32_t script_ = 0;
  bool inDefaultStack_ = false;
  mutable bool refusedLogged_ = false;  // a glyph past the bounds was logged
};

}  // namespace Engine
