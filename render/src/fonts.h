// The fonts of a renderer: the shipped font first, then fallbacks that fontconfig finds for
// the characters it lacks, each opened once for shaping (HarfBuzz) and outlines (FreeType).
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vyrnak/render/picture.h"

namespace vyrnak::render::detail {

// One step of a glyph outline, in font units, y up.
struct PathStep {
  enum Kind : std::uint8_t { move, line, curve, close } kind;
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};
using Outline = std::vector<PathStep>;

struct Font {
  FontFace where;
  FT_Face face = nullptr;
  hb_font_t* hb = nullptr;
  double units_per_em = 1000;
  std::unordered_map<std::uint32_t, Outline> outlines;
};

class FontSet {
 public:
  // Opens the shipped font; throws RenderError (font).
  explicit FontSet(const std::filesystem::path& shipped);
  ~FontSet();
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;

  Font& font(std::size_t index) { return *fonts_[index]; }
  std::size_t count() const { return fonts_.size(); }
  std::vector<FontFace> faces() const;

  bool has(std::size_t font, char32_t c) const;
  // The first font that has c: the shipped one, else the first fallback; nothing when none has.
  std::optional<std::size_t> font_for(char32_t c);
  const Outline& outline(std::size_t font, std::uint32_t glyph);

 private:
  std::unique_ptr<Font> open(const FontFace& where);  // nothing on failure
  static bool has(const Font& font, char32_t c);

  FT_Library library_ = nullptr;
  std::vector<std::unique_ptr<Font>> fonts_;
  std::unordered_map<std::string, std::size_t> opened_;  // "file\nindex" to font
  std::unordered_map<char32_t, std::optional<std::size_t>> chosen_;
};

}  // namespace vyrnak::render::detail
