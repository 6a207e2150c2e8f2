// Text from outside (a server, config.json, a manifest, an archive, a signature file) made safe
// where it enters a log record or a message box: it can neither start a forged record nor hide
// anything in one, and an address gives away no secret.
#pragma once

#include <QString>
#include <QUrl>

#include <cstddef>
#include <string>
#include <string_view>

#include "vyrnak/printable.h"

namespace vyrnak::app {

// The core's rule (vyrnak/printable.h), and the same for Qt's texts.
using vyrnak::printable;
using vyrnak::printable_keeping_lines;
QString printable(const QString& text);
using vyrnak::printable_capped;
using vyrnak::PRINTABLE_MAX_CHARS;
QString printable_capped(const QString& text, std::size_t max_chars = PRINTABLE_MAX_CHARS);

// An address as records and boxes show it: the user information ("user:password@") dropped,
// each query value shown as "…", the fragment dropped; then printable. Works on any text, an
// address or not.
std::string shown_address(std::string_view address);
QString shown_address(const QString& address);
QString shown_address(const QUrl& url);

// The shown address in double quotes, so that a blank one can be seen: "\" \"".
QString quoted_address(const QString& address);

}  // namespace vyrnak::app
