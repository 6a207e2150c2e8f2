// Text from outside (a file, a server, the environment) made safe where it enters a log record,
// a message box or a finding: it can neither start a forged line nor hide or reorder anything
// in one. One form everywhere: \n, \r and \t for the three usual controls, \u{XXXX} for every
// other invisible code point.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vyrnak {

// Code points that would change how a line looks or reads if shown as they are: controls (C0,
// DEL, C1), format characters (the direction marks and embeddings U+200E, U+200F, U+061C,
// U+202A to U+202E and U+2066 to U+2069 among them), line and paragraph separators, surrogates,
// private-use and unassigned code points.
bool is_invisible(char32_t c);

// Appends c as printable() shows it.
void append_printable(std::string& out, char32_t c);

// Line feed, carriage return and tab as \n, \r and \t; every other invisible code point as
// \u{XXXX}; invalid UTF-8 as U+FFFD. All else stays as it is, so printable text comes back
// unchanged.
std::string printable(std::string_view text);

// The same, except that line feeds stay: for a description whose lines are its own structure.
std::string printable_keeping_lines(std::string_view text);

// The longest text shown of one outside value.
inline constexpr std::size_t PRINTABLE_MAX_CHARS = 512;

// printable(text), cut so that it holds at most max_chars code points, a closing "…" that marks
// the cut included; an escape is never cut in two. Reads no more of text than it shows, so a
// huge value costs no more than a short one.
std::string printable_capped(std::string_view text, std::size_t max_chars = PRINTABLE_MAX_CHARS);

}  // namespace vyrnak
