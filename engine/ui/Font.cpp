/*
 * Loads font files into a FreeType face and a HarfBuzz font over the same bytes, then answers
 * glyph, metric and bitmap queries from them. LoadFromFile reads the bytes and passes them to
 * LoadFromMemory, which builds the objects; DefaultStack goes through the same path. Neither
 * library copies the bytes, so bytes_ must stay unchanged while the font lives. Metrics and
 * Rasterize are const but set the size on the shared HarfBuzz font or FreeType face, so calls on
 * one font must not overlap.
 */
#include "engine/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // On some platforms a directory opens as a stream without error, so it is ruled out separately;
  // the error_code overload keeps that check from throwing.
  if (!in || std::filesystem::is_directory(path, ec))
    return Result<std::shared_ptr<Font>>::Fail("Font: cannot read " + path);
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return Result<std::shared_ptr<Font>>::Fail("Font: cannot read " + path);
  // The font is named after the file without folder or extension: "fonts/Body.ttf" becomes "Body".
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
  // Stored before the next check, so the destructor closes the face if that check fails.
  font->face_ = face;
  if (!FT_IS_SCALABLE(face))
    return Result<std::shared_ptr<Font>>::Fail("Font: " + font->name() + " is not a scalable font");
  // The blob only refers to the bytes and has no destroy callback; they stay owned by the font.
  font->hbBlob_ = hb_blob_create(reinterpret_cast<const char*>(data), static_cast<unsigned>(font->bytes_.size()),
                                 HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  font->hbFace_ = hb_face_create(font->hbBlob_, 0);
  font->hbFont_ = hb_font_create(font->hbFace_);
  return Result<std::shared_ptr<Font>>::Ok(std::move(font));
}

const std::vector<std::shared_ptr<Font>>& Font::DefaultStack() {
  // Built once, on the first call. A font that fails to load is logged and left out without
  // another try, so the stack can be shorter or empty.
  static const std::vector<std::shared_ptr<Font>> stack = [] {
    std::vector<std::shared_ptr<Font>> fonts;
    for (const char* path : {DefaultPath, FallbackPath}) {
      Result<std::shared_ptr<Font>> font = LoadFromFile(path);
      if (font) fonts.push_back(std::move(*font));
      else Log::Error(font.error + " (default font stack)");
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

GlyphBitmap Font::Rasterize(uint32_t glyph, int32_t size64) const {
  GlyphBitmap out;
  // At 72 dpi a point equals a pixel, so size64 is the pixel size times 64. Each failure returns
  // the empty bitmap.
  if (size64 <= 0 || FT_Set_Char_Size(face_, 0, size64, 72, 72) != 0) return out;
  // Light hinting moves outlines only vertically, so the advances HarfBuzz gives still hold.
  if (FT_Load_Glyph(face_, glyph, FT_LOAD_TARGET_LIGHT) != 0) return out;
  if (FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_LIGHT) != 0) return out;
  const FT_Bitmap& bitmap = face_->glyph->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY && bitmap.pixel_mode != FT_PIXEL_MODE_MONO) return out;
  out.width = static_cast<int>(bitmap.width);
  out.height = static_cast<int>(bitmap.rows);
  out.left = face_->glyph->bitmap_left;
  out.top = face_->glyph->bitmap_top;
  out.coverage.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  // The top gray level maps to 255: with 256 grays, levels is 255 and values stay as they are.
  const int levels = bitmap.num_grays > 1 ? bitmap.num_grays - 1 : 255;
  for (int y = 0; y < out.height; ++y) {
    // Rows are stepped by pitch, since they may be padded beyond the width.
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* dst = &out.coverage[static_cast<size_t>(y) * static_cast<size_t>(out.width)];
    for (int x = 0; x < out.width; ++x) {
      if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO) {
        // One bit per pixel, highest bit first: x = 10 reads byte 1 with mask 0x20.
        dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      } else {
        dst[x] = static_cast<uint8_t>(row[x] * 255 / levels);
      }
    }
  }
  return out;
}

}  // namespace Engine
