/*
 * Runs control characters, line and direction marks, broken UTF-8 and web addresses through the
 * text-cleaning functions and compares the results with fixed expectations. Two tables share one
 * row type and feed both the std::string and the QString overloads, so the two forms have to
 * agree. The address functions are expected to hide private parts and to escape control characters
 * as well, so their results rest on the same escapes as the first table.
 */
#include "printable.h"

#include <gtest/gtest.h>

#include <string>

namespace vyrnak::app {
namespace {

// The texts are std::string and not pointers because one input holds a NUL, which would end a C
// string early.
struct Row {
  const char* name;
  std::string in;
  std::string out;
};

TEST(Printable, EscapesWhatCouldForgeOrHideARecord) {
  // Literals are split where a hex digit follows a \x escape: in "\xC2\x9B" "31m" the 3 and 1
  // would otherwise be read as part of \x9B.
  const Row rows[] = {
      {"plain text stays", "Not Found", "Not Found"},
      {"non-ASCII stays", "\xE1\x9A\xA0 caf\xC3\xA9 \xE2\x80\xA6",
       "\xE1\x9A\xA0 caf\xC3\xA9 \xE2\x80\xA6"},
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return", "Not Found\r2026-01-01 00:00:00,000 [INFO] vyrnak-ui: forged",
       "Not Found\\r2026-01-01 00:00:00,000 [INFO] vyrnak-ui: forged"},
      {"tab", "a\tb", "a\\tb"},
      {"escape sequence", "\x1B[2J\x1B]0;title\x07", "\\u{001B}[2J\\u{001B}]0;title\\u{0007}"},
      {"NUL", std::string("a\0b", 3), "a\\u{0000}b"},
      {"DEL", "a\x7F", "a\\u{007F}"},
      {"C1 next line", "a\xC2\x85z", "a\\u{0085}z"},
      {"C1 CSI",
       "\xC2\x9B"
       "31m",
       "\\u{009B}31m"},
      {"line separator", "a\xE2\x80\xA8z", "a\\u{2028}z"},
      {"paragraph separator", "a\xE2\x80\xA9z", "a\\u{2029}z"},
      {"bidi override in a version", "6.2.0 \u202Eexe.ti_dekcatta\u202C",
       "6.2.0 \\u{202E}exe.ti_dekcatta\\u{202C}"},
      {"bidi isolates and marks", "\u2066\u2069\u200E\u200F\u061C",
       "\\u{2066}\\u{2069}\\u{200E}\\u{200F}\\u{061C}"},
      {"invalid UTF-8", "a\xFF\xC0z", "a\xEF\xBF\xBD\xEF\xBF\xBDz"},
      {"backslash stays", "C:\\tmp\\n", "C:\\tmp\\n"},
      {"empty", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(printable(row.in), row.out) << row.name;
    // A second pass must change nothing. This works because backslashes are left alone: "a\nb"
    // becomes a, backslash, n, b, and that text holds nothing more to escape.
    EXPECT_EQ(printable(printable(row.in)), row.out) << row.name << ": not stable";
    // Compared with the other overload on the converted text, not with row.out, since
    // fromStdString() has already replaced invalid bytes before the QString overload sees them.
    EXPECT_EQ(printable(QString::fromStdString(row.in)).toStdString(),
              printable(QString::fromStdString(row.in).toStdString()))
        << row.name;
  }
}

TEST(Printable, KeepingLinesKeepsOnlyLineFeeds) {
  // A carriage return is escaped even directly before a line feed, so "\r\n" gives a visible \r
  // followed by a real line break.
  EXPECT_EQ(printable_keeping_lines("kind: a\r\nb\tc\n\x1B"), "kind: a\\r\nb\\tc\n\\u{001B}");
}

TEST(ShownAddress, DropsUserInformationQueryValuesAndFragments) {
  // User information ends at the last at sign of the authority, so "a@b@h" leaves "h". Query names
  // stay and their values become an ellipsis; an item without an equals sign is hidden whole.
  const Row rows[] = {
      {"user and password", "ftp://user:hunter2@h/x", "ftp://h/x"},
      {"user alone", "https://me@example.org:8443/a", "https://example.org:8443/a"},
      {"at sign in the path stays", "https://h/a@b/c", "https://h/a@b/c"},
      {"last at sign of the authority", "http://a@b@h/x", "http://h/x"},
      {"query values hidden", "https://h/m.json?api_key=s3cr3t&v=2",
       "https://h/m.json?api_key=\xE2\x80\xA6&v=\xE2\x80\xA6"},
      {"bare query item hidden", "https://h/m?s3cr3t", "https://h/m?\xE2\x80\xA6"},
      {"empty query", "https://h/m?", "https://h/m?"},
      {"fragment dropped", "https://h/m#token=s3cr3t", "https://h/m"},
      {"query then fragment", "https://h/m?a=1#b", "https://h/m?a=\xE2\x80\xA6"},
      {"authority ends at the query", "https://h?u@x=1", "https://h?u@x=\xE2\x80\xA6"},
      {"no authority", "mailto:user@example.org", "mailto:user@example.org"},
      {"scheme-relative", "//u:p@h/x", "//h/x"},
      {"not an address", "not an address", "not an address"},
      {"blank", " ", " "},
      {"line feed made printable", "http://h/m\n2026-01-01 [INFO] x",
       "http://h/m\\n2026-01-01 [INFO] x"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(shown_address(row.in), row.out) << row.name;
    EXPECT_EQ(shown_address(QString::fromStdString(row.in)).toStdString(), row.out) << row.name;
  }
}

TEST(ShownAddress, OfAUrlAndQuoted) {
  EXPECT_EQ(shown_address(QUrl("https://user:pw@example.org/a b?key=v")),
            "https://example.org/a b?key=\xE2\x80\xA6");
  EXPECT_EQ(quoted_address(""), "\"\"");
  EXPECT_EQ(quoted_address(" "), "\" \"");
  // The quotes go around the address after it has been shortened and escaped.
  EXPECT_EQ(quoted_address("ftp://u:p@h/x\r"), "\"ftp://h/x\\r\"");
}

}  // namespace
}  // namespace vyrnak::app
