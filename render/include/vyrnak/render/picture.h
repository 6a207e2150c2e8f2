// Pictures of a translated text: the runes, the Roman text or both, laid out with the
// shipped rune font (other fonts only for what it lacks) and drawn as outlines into SVG,
// PNG or PDF, or into pixels for a preview. No font is referenced by the files made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/translator.h"

namespace vyrnak::render {

enum class Format { svg, png, pdf };
enum class Layer { glyphs, roman, both };  // both: the Roman text above the runes
enum class Align { left, center, right };

struct Color {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  bool operator==(const Color&) const = default;
};

// "#RRGGBB" (either letter case), or nothing.
std::optional<Color> parse_color(std::string_view text);

// Lengths are in pixels, 96 to the inch: an SVG is as many px wide, a PNG as many pixels,
// and a PDF page as many 3/4 points (the same size on paper as the SVG).
struct PictureOptions {
  Format format = Format::png;
  Layer layer = Layer::glyphs;
  double size = 48;            // the font size, the height of an em
  double width = 1200;         // the widest a line may be; lines wrap on word boundaries
  double margin = 24;          // blank space on every side of the text
  double line_spacing = 1.25;  // from one baseline to the next, in ems
  Color color{0, 0, 0};
  std::optional<Color> background = Color{255, 255, 255};  // nothing: transparent
  Align align = Align::left;
  bool operator==(const PictureOptions&) const = default;
};

// Pictures beyond either bound are refused before anything is drawn.
inline constexpr double MAX_SIDE = 20000;
inline constexpr double MAX_PIXELS = 200'000'000;

class RenderError : public std::runtime_error {
 public:
  enum class Kind {
    font,               // the shipped font cannot be read
    missing_character,  // a character that no font on this system has
    too_large,          // beyond MAX_SIDE or MAX_PIXELS
    write,              // the file cannot be written
  };
  RenderError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
  Kind kind() const noexcept { return kind_; }

 private:
  Kind kind_;
};

// One glyph in its place: origin on the baseline, in pixels from the picture's top left.
struct PlacedGlyph {
  std::size_t font = 0;  // index into Layout::fonts; 0 is the shipped font
  std::uint32_t glyph = 0;
  double x = 0;
  double y = 0;
  char32_t character = 0;  // the first character of the glyph's cluster
};

struct FontFace {
  std::string file;
  unsigned index = 0;  // face index in the file, as fontconfig gives it
};

struct Layout {
  int width = 0;  // of the picture, whole pixels
  int height = 0;
  std::size_t lines = 0;
  std::vector<PlacedGlyph> glyphs;  // in reading order, spaces included
  std::vector<FontFace> fonts;      // every font that the renderer has opened so far
};

// The pixels of a picture: premultiplied ARGB in one native-endian 32-bit word per pixel
// (cairo's ARGB32, Qt's QImage::Format_ARGB32_Premultiplied), rows `stride` bytes apart.
struct Raster {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<std::uint8_t> pixels;
};

// font/NotoSansRunic-Regular.ttf beside the running program.
std::filesystem::path shipped_font_file();

// Lays out and draws texts. Opening the fonts costs some milliseconds, so one renderer is
// meant to serve many pictures (a preview that follows every change). One thread at a time.
class Renderer {
 public:
  // Throws RenderError (font) when the font cannot be read.
  explicit Renderer(const std::filesystem::path& font_file = shipped_font_file());
  ~Renderer();
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;

  // The lines of the chosen layer of text (roman and glyphs of a translation; english is not
  // drawn), each text stripped of whitespace at its end. Throws RenderError (missing_character,
  // too_large).
  Layout lay_out(const TranslationResult& text, const PictureOptions& options);
  // The bytes of the picture file in options.format.
  std::string picture(const TranslationResult& text, const PictureOptions& options);
  // The same bytes into path, atomically: a temporary file beside it, renamed over it.
  void write_picture(const std::filesystem::path& path, const TranslationResult& text,
                     const PictureOptions& options);
  // The pixels that the PNG holds, drawn at scale (a preview drawn smaller or larger);
  // options.format does not matter. The picture's own bounds hold at every scale.
  Raster raster(const TranslationResult& text, const PictureOptions& options, double scale = 1);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Writes bytes into path through a temporary file beside it; throws RenderError (write).
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes);

}  // namespace vyrnak::render
