/*
 * Opens fonts, finds one for a given character and turns glyphs into outlines in font units.
 * FontSet keeps the shipped font at index 0 and appends a fallback when a search first opens it,
 * so an index stays valid as long as the set lives. font_for walks the process-wide Fallbacks
 * list: fontconfig's character sets rule out candidates without opening a file, and HarfBuzz's
 * look-up then decides. outline sends a FreeType glyph through the four sink callbacks and caches
 * the steps; scaling is left to the caller.
 */
#include "fonts.h"

#include <fontconfig/fontconfig.h>

#include FT_OUTLINE_H

#include <utility>

namespace vyrnak::render::detail {
namespace {

struct Fallback {
  FontFace where;
  FcCharSet* charset;  // owned
};

// Every outline font of the system in fontconfig's order for "Noto Sans", the family of the
// shipped font, then sans-serif: so a machine with Debian's fonts-noto-core, which the shipped
// font comes from, draws Latin letters and marks from Noto Sans. Built once per process;
// fontconfig's set-up is the slow part of a first picture.
class Fallbacks {
 public:
  static const Fallbacks& get() {
    static Fallbacks fallbacks;
    return fallbacks;
  }
  const std::vector<Fallback>& fonts() const { return fonts_; }

 private:
  Fallbacks() {
    FcConfig* config = FcInitLoadConfigAndFonts();
    // Without a configuration the list stays empty, and a character that the shipped font lacks
    // then has no font at all.
    if (!config) return;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Noto Sans"));
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultMatch;
    // The first FcFalse turns trimming off: a font that adds no new characters stays in the list,
    // since the earlier font that covers them may be left out below as a bitmap or colour font.
    FcFontSet* set = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    if (set) {
      for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = 0;
        FcBool outline = FcFalse;
        FcBool color = FcFalse;
        FcCharSet* charset = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
            FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
          continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        FcPatternGetBool(font, FC_OUTLINE, 0, &outline);
        FcPatternGetBool(font, FC_COLOR, 0, &color);
        // Pictures are made of outlines: bitmap and colour fonts cannot be drawn as paths.
        if (!outline || color || index < 0) continue;
        // file and charset belong to the set destroyed below, so the entry takes its own string
        // and its own hold on the charset.
        fonts_.push_back({{reinterpret_cast<const char*>(file), static_cast<unsigned>(index)},
                          FcCharSetCopy(charset)});
      }
      FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
  }
  ~Fallbacks() {
    for (const Fallback& font : fonts_) FcCharSetDestroy(font.charset);
  }

  std::vector<Fallback> fonts_;
};

// The index is part of the key because one collection file can hold several faces.
std::string key_of(const FontFace& where) {
  return where.file + '\n' + std::to_string(where.index);
}

struct OutlineSink {
  Outline* outline;
  double x = 0, y = 0;  // the current point
  // True while a contour still has to be closed. FreeType reports where a contour starts but not
  // where it ends, so the next move closes it, and outline closes the last one.
  bool open = false;
};

constexpr double kUnit = 64.0;  // FreeType's 26.6 fixed point, at one pixel per font unit

int move_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  if (sink->open) sink->outline->push_back({PathStep::close});
  sink->x = to->x / kUnit;
  sink->y = to->y / kUnit;
  sink->outline->push_back({PathStep::move, sink->x, sink->y});
  sink->open = true;
  return 0;
}

int line_to(const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  sink->x = to->x / kUnit;
  sink->y = to->y / kUnit;
  sink->outline->push_back({PathStep::line, sink->x, sink->y});
  return 0;
}

int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  sink->x = to->x / kUnit;
  sink->y = to->y / kUnit;
  sink->outline->push_back({PathStep::curve, c1->x / kUnit, c1->y / kUnit, c2->x / kUnit,
                            c2->y / kUnit, sink->x, sink->y});
  return 0;
}

// A quadratic segment as the cubic that traces the same curve.
int conic_to(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* sink = static_cast<OutlineSink*>(user);
  const double cx = control->x / kUnit, cy = control->y / kUnit;
  const double x = to->x / kUnit, y = to->y / kUnit;
  // Each control point lies two thirds of the way from its end of the curve to the quadratic
  // control: start (0, 0), control (30, 60) and end (60, 0) give (20, 40) and (40, 40).
  sink->outline->push_back({PathStep::curve, sink->x + 2.0 / 3.0 * (cx - sink->x),
                            sink->y + 2.0 / 3.0 * (cy - sink->y), x + 2.0 / 3.0 * (cx - x),
                            y + 2.0 / 3.0 * (cy - y), x, y});
  // FreeType does not pass the start of a segment, so the end is kept here for the next conic.
  sink->x = x;
  sink->y = y;
  return 0;
}

}  // namespace

FontSet::FontSet(const std::filesystem::path& shipped) {
  if (FT_Init_FreeType(&library_) != 0)
    throw RenderError(RenderError::Kind::font, "cannot start the font library");
  auto font = open({shipped.string(), 0});
  // U+16A0 is the first letter of the Runic block: a font that opens but lacks it is refused too.
  if (!font || !has(*font, U'\u16A0')) {
    // The destructor does not run when the constructor throws, so the library is closed here.
    FT_Done_FreeType(library_);
    throw RenderError(RenderError::Kind::font,
                      "cannot read the rune font '" + shipped.string() + "'");
  }
  opened_.emplace(key_of(font->where), 0);
  fonts_.push_back(std::move(font));
}

FontSet::~FontSet() {
  for (const auto& font : fonts_) {
    hb_font_destroy(font->hb);
    FT_Done_Face(font->face);
  }
  FT_Done_FreeType(library_);
}

std::unique_ptr<Font> FontSet::open(const FontFace& where) {
  FT_Face face = nullptr;
  if (FT_New_Face(library_, where.file.c_str(), static_cast<FT_Long>(where.index), &face) != 0)
    return nullptr;
  // The size is in 26.6 points and 72 dpi makes a point one pixel: 1000 units per em are asked for
  // as 64000, which is 1000 pixels to the em.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0 ||
      // One pixel per font unit: outlines come in font units, unhinted.
      FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(face->units_per_EM) * 64, 72, 72) != 0) {
    FT_Done_Face(face);
    return nullptr;
  }
  hb_blob_t* blob = hb_blob_create_from_file_or_fail(where.file.c_str());
  if (!blob) {
    FT_Done_Face(face);
    return nullptr;
  }
  // The low 16 bits are the face and the bits above them a named instance of a variable font,
  // counted from 1: 0x20001 is face 1 with instance 2, which HarfBuzz counts as 1.
  hb_face_t* hb_face = hb_face_create(blob, where.index & 0xFFFFu);
  // The face keeps its own reference to the blob, as the font does to the face, so both are let go
  // as soon as they are passed on.
  hb_blob_destroy(blob);
  hb_font_t* hb = hb_font_create(hb_face);
  hb_face_destroy(hb_face);
  // Advances and offsets come out in font units, like the outlines, so one factor scales both.
  hb_font_set_scale(hb, face->units_per_EM, face->units_per_EM);
  if (const unsigned instance = where.index >> 16; instance > 0)
    hb_font_set_var_named_instance(hb, instance - 1);
  auto font = std::make_unique<Font>();
  font->where = where;
  font->face = face;
  font->hb = hb;
  font->units_per_em = face->units_per_EM;
  return font;
}

std::vector<FontFace> FontSet::faces() const {
  std::vector<FontFace> faces;
  for (const auto& font : fonts_) faces.push_back(font->where);
  return faces;
}

bool FontSet::has(std::size_t font, char32_t c) const { return has(*fonts_[font], c); }

bool FontSet::has(const Font& font, char32_t c) {
  hb_codepoint_t glyph = 0;
  // Glyph 0 is the font's mark for a missing character, so a mapping to it does not count.
  return hb_font_get_nominal_glyph(font.hb, c, &glyph) && glyph != 0;
}

std::optional<std::size_t> FontSet::font_for(char32_t c) {
  if (has(0, c)) return 0;
  // A stored answer may be nothing, which spares a second search for a character that no font has.
  if (const auto known = chosen_.find(c); known != chosen_.end()) return known->second;
  std::optional<std::size_t> chosen;
  for (const Fallback& fallback : Fallbacks::get().fonts()) {
    if (!FcCharSetHasChar(fallback.charset, c)) continue;
    const std::string key = key_of(fallback.where);
    if (const auto it = opened_.find(key); it != opened_.end()) {
      // The charset is only a hint; the opened font itself must have the character.
      if (has(it->second, c)) {
        chosen = it->second;
        break;
      }
      continue;
    }
    auto font = open(fallback.where);
    if (!font) continue;
    const bool covers = has(*font, c);
    // A font that opens is kept even when it lacks c, so that a later search does not open it
    // again. Its index is the size of fonts_ before it is added.
    opened_.emplace(key, fonts_.size());
    fonts_.push_back(std::move(font));
    if (covers) {
      chosen = fonts_.size() - 1;
      break;
    }
  }
  chosen_.emplace(c, chosen);
  return chosen;
}

const Outline& FontSet::outline(std::size_t index, std::uint32_t glyph) {
  Font& font = *fonts_[index];
  if (const auto it = font.outlines.find(glyph); it != font.outlines.end()) return it->second;
  // The entry is made before the glyph is loaded, so one that fails to load is cached as an empty
  // outline. References into an unordered_map survive later insertions, which keeps the returned
  // one valid.
  Outline& outline = font.outlines[glyph];
  if (FT_Load_Glyph(font.face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
      font.face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    FT_Outline_Funcs funcs{};
    funcs.move_to = move_to;
    funcs.line_to = line_to;
    funcs.conic_to = conic_to;
    funcs.cubic_to = cubic_to;
    OutlineSink sink{&outline};
    FT_Outline_Decompose(&font.face->glyph->outline, &funcs, &sink);
    if (sink.open) outline.push_back({PathStep::close});
  }
  return outline;
}

}  // namespace vyrnak::render::detail
