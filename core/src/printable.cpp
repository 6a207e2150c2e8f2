#include "vyrnak/printable.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "vyrnak/text.h"

namespace vyrnak {
namespace {

constexpr std::string_view ELLIPSIS = "\xE2\x80\xA6";  // "…"

// The longest UTF-8 sequence; a prefix this much longer than n code points holds n whole ones.
constexpr std::size_t MAX_SEQUENCE = 4;

void append_code(std::string& out, char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "\\u{%04X}", static_cast<unsigned>(c));
  out += code;
}

// Appends the shown form of the code point that starts at valid[start] and ends at end.
void append_shown(std::string& out, std::string_view valid, std::size_t start, std::size_t end,
                  char32_t c, bool keep_line_feeds) {
  if (keep_line_feeds && c == U'\n') {
    out += '\n';
  } else if (!is_invisible(c)) {
    out.append(valid.substr(start, end - start));
  } else if (c == U'\n') {
    out += "\\n";
  } else if (c == U'\r') {
    out += "\\r";
  } else if (c == U'\t') {
    out += "\\t";
  } else {
    append_code(out, c);
  }
}

std::string escaped(std::string_view text, bool keep_line_feeds) {
  const std::string valid = text::to_valid_utf8(text);
  std::string out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const char32_t c = text::decode_next(valid, i);
    append_shown(out, valid, start, i, c, keep_line_feeds);
  }
  return out;
}

}  // namespace

bool is_invisible(char32_t c) {
  if (c < 0x80) return c < 0x20 || c == 0x7F;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: return true;
    default: return false;
  }
}

void append_printable(std::string& out, char32_t c) {
  std::string utf8;
  text::append_utf8(utf8, c);
  append_shown(out, utf8, 0, utf8.size(), c, false);
}

std::string printable(std::string_view text) { return escaped(text, false); }

std::string printable_keeping_lines(std::string_view text) { return escaped(text, true); }

std::string printable_capped(std::string_view text, std::size_t max_chars) {
  max_chars = std::max<std::size_t>(max_chars, 1);
  // Every code point shows as one character at least, so no more than this prefix can show.
  const std::size_t enough = (max_chars + 2) * MAX_SEQUENCE;
  const std::string valid = text::to_valid_utf8(text.substr(0, std::min(text.size(), enough)));
  std::string out;
  std::size_t shown = 0;  // code points in out
  std::size_t kept = 0;   // bytes of out that leave room for the "…"
  for (std::size_t i = 0; i < valid.size();) {
    const std::size_t start = i;
    const char32_t c = text::decode_next(valid, i);
    const std::size_t before = out.size();
    append_shown(out, valid, start, i, c, false);
    // An escape is ASCII; anything else is one code point.
    shown += is_invisible(c) ? out.size() - before : 1;
    if (shown > max_chars) {
      out.resize(kept);
      out += ELLIPSIS;
      return out;
    }
    if (shown < max_chars) kept = out.size();
  }
  return out;
}

}  // namespace vyrnak
