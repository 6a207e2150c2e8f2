// Outside text made printable: one form for the log, the boxes and the check's findings.
#include "vyrnak/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "vyrnak/text.h"

namespace vyrnak {
namespace {

// The texts are std::string because one input holds a NUL byte, which would end a C string; that
// row passes its length of 8 for the same reason.
struct Row {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Printable, ShowsEveryInvisibleCodePoint) {
  const Row rows[] = {
      {"plain text stays", "Not Found", "Not Found"},
      {"non-ASCII stays", "\u16A0 caf\u00E9 \u2026 \u05D0\u05D1 \U0001F600",
       "\u16A0 caf\u00E9 \u2026 \u05D0\u05D1 \U0001F600"},
      {"the three usual controls", "a\nb\rc\td", "a\\nb\\rc\\td"},
      {"other controls", std::string("\x1B[2J\0\x7F\xC2\x85", 8),
       "\\u{001B}[2J\\u{0000}\\u{007F}\\u{0085}"},
      {"line and paragraph separators", "a\u2028b\u2029c", "a\\u{2028}b\\u{2029}c"},
      // The manifest version "6.2.0 \u202Eexe.ti_dekcatta\u202C" would read "attacked_it.exe".
      {"bidi override", "6.2.0 \u202Eexe.ti_dekcatta\u202C",
       "6.2.0 \\u{202E}exe.ti_dekcatta\\u{202C}"},
      {"bidi embeddings and overrides", "\u202A\u202B\u202C\u202D\u202E",
       "\\u{202A}\\u{202B}\\u{202C}\\u{202D}\\u{202E}"},
      {"bidi isolates", "\u2066\u2067\u2068\u2069", "\\u{2066}\\u{2067}\\u{2068}\\u{2069}"},
      {"direction marks", "\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{061C}"},
      {"other format characters", "a\u200Bb\uFEFF\u00AD", "a\\u{200B}b\\u{FEFF}\\u{00AD}"},
      {"private use and unassigned", "\uE000\U000E0001\U0010FFFF",
       "\\u{E000}\\u{E0001}\\u{10FFFF}"},
      {"invalid UTF-8", "a\xFF\xC0z", "a\uFFFD\uFFFDz"},
      {"backslash stays", "C:\\tmp\\n", "C:\\tmp\\n"},
      {"empty", "", ""},
  };
  // Escaping twice must change nothing, as a text may pass through here more than once. That works
  // because a backslash is left alone; the price is that a typed backslash and n look the same as
  // an escaped line feed.
  for (const Row& row : rows) {
    EXPECT_EQ(printable(row.in), row.out) << row.name;
    EXPECT_EQ(printable(printable(row.in)), row.out) << row.name << ": not stable";
    EXPECT_EQ(printable_capped(row.in), row.out) << row.name << ": short texts are not cut";
  }
  // Only the line feed survives here; carriage return and tab are still escaped.
  EXPECT_EQ(printable_keeping_lines("kind: a\r\nb\tc\n\x1B"), "kind: a\\r\nb\\tc\n\\u{001B}");
}

// The limit counts characters as shown, with the ellipsis included: 511 letters and the ellipsis
// make 512. In the escape row, 508 letters leave room for three more characters before the
// ellipsis, but the escape needs eight, so it is dropped whole and the result has 509.
TEST(PrintableCapped, CutsAtTheLimitWithAnEllipsis) {
  const std::string ellipsis = "\u2026";
  const std::string a512(512, 'A');
  const Row rows[] = {
      {"exactly the limit stays", a512, a512},
      {"one more is cut", a512 + "B", std::string(511, 'A') + ellipsis},
      {"a huge value", "6.2.0" + std::string(1000000, 'A'),
       "6.2.0" + std::string(506, 'A') + ellipsis},
      {"an escape is never cut in two", std::string(508, 'A') + "\x1B" + "tail",
       std::string(508, 'A') + ellipsis},
  };
  for (const Row& row : rows) {
    const std::string shown = printable_capped(row.in);
    EXPECT_EQ(shown, row.out) << row.name;
    // Counted in code points, since the ellipsis alone takes three bytes in UTF-8 and a byte count
    // would exceed the limit.
    EXPECT_LE(text::code_point_count(shown), PRINTABLE_MAX_CHARS) << row.name;
  }
  std::string runes;
  for (int i = 0; i < 600; ++i) runes += "\u16A0";
  // Each rune is three bytes long, so a limit applied to bytes would leave far fewer than nine
  // runes before the ellipsis.
  const std::string cut = printable_capped(runes, 10);
  EXPECT_EQ(text::code_point_count(cut), 10u);
  EXPECT_TRUE(cut.ends_with(ellipsis));
  EXPECT_EQ(printable_capped("abc\n", 4), "abc\u2026");  // "\n" shows as two characters
  EXPECT_EQ(printable_capped("abc\n", 5), "abc\\n");
  // A text cut inside a multi-byte sequence past the limit shows no replacement character.
  EXPECT_EQ(printable_capped(runes + "\xFF", 3), "\u16A0\u16A0" + ellipsis);
}

}  // namespace
}  // namespace vyrnak
