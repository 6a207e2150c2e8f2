// Text from outside (a server, config.json, a manifest, an archive, a signature file) made safe
// where it enters a log record or a message box: it can neither start a forged record nor hide
// anything in one, and an address gives away no secret.
#pragma once

#include <QString>
#include <QUrl>

#include <cstddef>
#include <string>
#include <string_view>

namespace vyrnak::app {

// Line feed, carriage return and tab as \n, \r and \t; every other control character (C0, DEL,
// C1) and U+2028, U+2029 as \u{XXXX}; invalid UTF-8 as U+FFFD. All else stays as it is, so
// printable text comes back unchanged.
std::string printable(std::string_view text);
QString printable(const QString& text);

// The longest outside text a record or a box shows, in characters (code points).
inline constexpr std::size_t PRINTABLE_CAP = 512;

// printable(), then cut after max characters with "…" marking the cut: no server, manifest or
// signature can make a record or a box as long as it likes.
std::string printable_capped(std::string_view text, std::size_t max = PRINTABLE_CAP);
QString printable_capped(const QString& text, std::size_t max = PRINTABLE_CAP);

// The same, except that line feeds stay: for a description whose lines are its own structure.
std::string printable_keeping_lines(std::string_view text);

// An address as records and boxes show it: the user information ("user:password@") dropped,
// each query value shown as "…", the fragment dropped; then printable. Works on any text, an
// address or not.
std::string shown_address(std::string_view address);
QString shown_address(const QString& address);
QString shown_address(const QUrl& url);

// The shown address in double quotes, so that a blank one can be seen: "\" \"".
QString quoted_address(const QString& address);

}  // namespace vyrnak::app
