/*
 * Prepares text and addresses for display in log records and message boxes. The QString overloads
 * convert to UTF-8, call the std::string versions and convert back, so the rules exist only once.
 * An address first loses its user information, then its query values and fragment, and what
 * remains goes through printable last.
 */
#include "printable.h"

#include <algorithm>

#include "vyrnak/text.h"

namespace vyrnak::app {
namespace {

constexpr std::string_view HIDDEN_VALUE = "\xE2\x80\xA6";  // "…"

QString from_utf8(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

std::string to_utf8(const QString& s) {
  const QByteArray bytes = s.toUtf8();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Where the authority ("//user@host:port") of an address begins, or npos when it has none.
std::size_t authority_start(std::string_view address) {
  if (address.starts_with("//")) return 2;
  const std::size_t colon = address.find_first_of(":/?#");
  if (colon == std::string_view::npos || address[colon] != ':') return std::string_view::npos;
  if (address.substr(colon + 1, 2) != "//") return std::string_view::npos;
  return colon + 3;
}

// "a=1&b&c=2" as "a=…&…&c=…".
void append_hidden_query(std::string& out, std::string_view query) {
  std::size_t start = 0;
  for (;;) {
    // Without a further ampersand this is the end of the query, so the last item takes the same
    // path before the return.
    const std::size_t end = std::min(query.find('&', start), query.size());
    const std::string_view item = query.substr(start, end - start);
    const std::size_t equals = item.find('=');
    if (equals != std::string_view::npos) {
      out.append(item.substr(0, equals + 1));
      out.append(HIDDEN_VALUE);
    } else if (!item.empty()) {
      out.append(HIDDEN_VALUE);
    }
    if (end == query.size()) return;
    out += '&';
    start = end + 1;
  }
}

}  // namespace

QString printable(const QString& text) { return from_utf8(printable(to_utf8(text))); }

QString printable_capped(const QString& text, std::size_t max_chars) {
  return from_utf8(printable_capped(to_utf8(text), max_chars));
}

std::string shown_address(std::string_view address) {
  std::string out;
  std::size_t rest = 0;
  if (const std::size_t start = authority_start(address); start != std::string_view::npos) {
    const std::size_t end = std::min(address.find_first_of("/\\?#", start), address.size());
    const std::size_t at = address.substr(start, end - start).rfind('@');
    out.append(address.substr(0, start));
    rest = at == std::string_view::npos ? start : start + at + 1;
  }
  const std::size_t mark = std::min(address.find_first_of("?#", rest), address.size());
  out.append(address.substr(rest, mark - rest));
  // When the first mark is a hash, a question mark after it belongs to the fragment and is dropped
  // with it.
  if (mark < address.size() && address[mark] == '?') {
    const std::size_t fragment = std::min(address.find('#', mark), address.size());
    out += '?';
    append_hidden_query(out, address.substr(mark + 1, fragment - mark - 1));
  }
  return printable(out);
}

QString shown_address(const QString& address) { return from_utf8(shown_address(to_utf8(address))); }

QString shown_address(const QUrl& url) { return shown_address(url.toString(QUrl::RemoveUserInfo)); }

QString quoted_address(const QString& address) {
  return QLatin1Char('"') + shown_address(address) + QLatin1Char('"');
}

}  // namespace vyrnak::app
