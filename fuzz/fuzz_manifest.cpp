// Random manifest bodies read as the HTTP code reads them, then what both update checks take from
// them: the "present" rule, the release record, the version text and both version parsers.
#include <unicode/uchar.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QByteArray>

#include "app_identity.h"
#include "fuzz_json_model.h"
#include "fuzz_support.h"
#include "update/http_client.h"
#include "update/update_manifest.h"
#include "vyrnak/text.h"

namespace {

using vyrnak::Json;
using vyrnak::app::VersionNumber;
using vyrnak::app::VersionTriple;

// A number's value is zero when no digit of its significand (before any exponent) is.
bool written_zero(const std::string& number) {
  for (char c : number.substr(0, number.find_first_of("eE")))
    if (c >= '1' && c <= '9') return false;
  return true;
}

// The rule written out once more: null, false, zero, "", [] and {} do not count.
bool counts_as_present(const Json& v) {
  switch (v.kind()) {
    case Json::Kind::null: return false;
    case Json::Kind::boolean: return v.as_boolean();
    case Json::Kind::number: return !written_zero(v.number_text());
    case Json::Kind::string: return !v.as_string().empty();
    case Json::Kind::array:
    case Json::Kind::object: return v.size() != 0;
  }
  return true;
}

void check_number(const VersionNumber& n) {
  // Canonical: ASCII digits without a leading zero; zero is "" and never negative.
  FUZZ_CHECK(n.digits.empty() || n.digits[0] != '0');
  for (char c : n.digits) FUZZ_CHECK(c >= '0' && c <= '9');
  FUZZ_CHECK(!n.negative || !n.digits.empty());
  // Short numbers compare like machine integers.
  if (n.digits.size() <= 18) {
    const long long value = n.digits.empty() ? 0 : std::stoll(n.digits);
    FUZZ_CHECK(n.to_string() == std::to_string(n.negative ? -value : value));
  }
}

void check_triple(const VersionTriple& t) {
  FUZZ_CHECK(t.size() == 3);
  for (const VersionNumber& n : t) check_number(n);
}

// The comparison is a strict order that agrees with itself and with equality.
void check_order(const VersionTriple& a, const VersionTriple& b) {
  FUZZ_CHECK(!(a < b && b < a));
  FUZZ_CHECK((a < b) == (b > a));
  FUZZ_CHECK((a == b) == (!(a < b) && !(b < a)));
  FUZZ_CHECK((a <= b) == !(b < a));
  for (std::size_t k = 0; k < 3; ++k) {
    // Element by element from the first: the first difference decides.
    if (a[k] != b[k]) {
      FUZZ_CHECK((a < b) == (a[k] < b[k]));
      break;
    }
  }
  for (std::size_t k = 0; k < 3; ++k) {
    const VersionNumber &x = a[k], &y = b[k];
    if (x.digits.size() <= 18 && y.digits.size() <= 18) {
      const long long vx = x.digits.empty() ? 0 : std::stoll(x.digits);
      const long long vy = y.digits.empty() ? 0 : std::stoll(y.digits);
      FUZZ_CHECK((x < y) == ((x.negative ? -vx : vx) < (y.negative ? -vy : vy)));
    }
  }
}

void check_transitive(const VersionTriple& a, const VersionTriple& b, const VersionTriple& c) {
  if (a < b && b < c) FUZZ_CHECK(a < c);
  if (a == b && b == c) FUZZ_CHECK(a == c);
}

// A decimal digit of any script, as the first parser counts them.
int digit_value(char32_t c) {
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// The first parser's rule for one piece, written out once more.
VersionNumber model_signed_piece(std::string_view raw) {
  std::string_view piece = vyrnak::text::trim(raw);
  bool negative = false;
  if (!piece.empty() && (piece[0] == '+' || piece[0] == '-')) {
    negative = piece[0] == '-';
    piece.remove_prefix(1);
  }
  // Read until the first character that makes the piece no number.
  std::string digits;
  bool first = true, after_underscore = false;
  for (std::size_t i = 0; i < piece.size();) {
    const char32_t c = vyrnak::text::decode_next(piece, i);
    if (c == U'_') {
      // Single underscores between digits only.
      if (first || after_underscore || i == piece.size()) return {};
      first = false;
      after_underscore = true;
      continue;
    }
    const int d = digit_value(c);
    if (d < 0) return {};
    digits.push_back(static_cast<char>('0' + d));
    first = after_underscore = false;
  }
  if (digits.empty()) return {};
  return VersionNumber::from_digits(digits, negative);
}

// The first three pieces between dots (fewer when there are fewer).
std::vector<std::string_view> pieces_of(std::string_view s) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const std::size_t dot = s.find('.');
    pieces.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos || pieces.size() == 3) return pieces;
    s.remove_prefix(dot + 1);
  }
}

VersionTriple model_first_parser(std::string_view text) {
  VersionTriple t;
  const auto pieces = pieces_of(vyrnak::text::trim(text));
  for (std::size_t k = 0; k < 3 && k < pieces.size(); ++k) t[k] = model_signed_piece(pieces[k]);
  return t;
}

VersionTriple model_second_parser(std::string_view text) {
  VersionTriple t;
  const auto pieces = pieces_of(vyrnak::text::trim(text));
  for (std::size_t k = 0; k < 3 && k < pieces.size(); ++k) {
    std::string digits;
    for (char c : pieces[k])
      if (c >= '0' && c <= '9') digits.push_back(c);
    t[k] = VersionNumber::from_digits(digits);
  }
  return t;
}

// Both parsers over one version text (valid UTF-8).
void check_version_text(std::string_view text) {
  using vyrnak::app::parse_on_demand_version;
  using vyrnak::app::parse_startup_version;
  const VersionTriple first = parse_startup_version(text);
  const VersionTriple second = parse_on_demand_version(text);
  check_triple(first);
  check_triple(second);
  FUZZ_CHECK(first == model_first_parser(text));
  FUZZ_CHECK(second == model_second_parser(text));

  // Surrounding whitespace never matters.
  const std::string_view trimmed = vyrnak::text::trim(text);
  FUZZ_CHECK(parse_startup_version(trimmed) == first);
  FUZZ_CHECK(parse_on_demand_version(trimmed) == second);
  const std::string padded = " \t\u3000" + std::string(text) + "\n\u2028\x1f";
  FUZZ_CHECK(parse_startup_version(padded) == first);
  FUZZ_CHECK(parse_on_demand_version(padded) == second);

  // The second parser sees only ASCII digits and dots.
  std::string digits_and_dots;
  for (char c : text)
    if ((c >= '0' && c <= '9') || c == '.') digits_and_dots.push_back(c);
  FUZZ_CHECK(parse_on_demand_version(digits_and_dots) == second);

  // The second parser never goes negative.
  for (const VersionNumber& n : second) FUZZ_CHECK(!n.negative);

  static const VersionTriple installed = parse_startup_version(vyrnak::app::APP_VERSION);
  FUZZ_CHECK(vyrnak::app::is_startup_update_available(text) == (first > installed));
  check_order(first, second);
  check_order(first, installed);
  check_order(second, installed);
  check_transitive(first, second, installed);
  check_transitive(second, installed, first);
  check_transitive(installed, first, second);
}

void check_version_value(const Json& version) {
  std::string text;
  try {
    text = vyrnak::app::version_text(version);
  } catch (const std::invalid_argument&) {
    FUZZ_CHECK(version.is_array() || version.is_object());  // only a structure can be too deep
    return;
  }
  if (version.is_string()) FUZZ_CHECK(text == version.as_string());
  if (version.is_number()) {
    const std::string& written = version.number_text();
    if (written.find_first_of(".eE") == std::string::npos) {
      // An integer gives its decimal digits, however many; -0 is 0.
      FUZZ_CHECK(text == (written_zero(written) ? "0" : written));
    } else {
      // Any other number: a decimal form that reads back as the nearest double, and "inf" or
      // "-inf" beyond the range (strtod in the C locale, which the fuzzer never changes).
      const double nearest = std::strtod(written.c_str(), nullptr);
      if (std::isinf(nearest)) {
        FUZZ_CHECK(text == (nearest < 0 ? "-inf" : "inf"));
        FUZZ_CHECK(!vyrnak::app::is_startup_update_available(text));
      } else {
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        FUZZ_CHECK(end == text.c_str() + text.size() && back == nearest);
        FUZZ_CHECK(text.find_first_of(".e") != std::string::npos);  // never read as an integer
      }
    }
  }
  FUZZ_CHECK(vyrnak::app::parse_on_demand_version(version) ==
             vyrnak::app::parse_on_demand_version(text));
  if (!vyrnak::text::first_invalid_utf8(text)) check_version_text(text);
}

const Json* model_first_present(const Json& object, std::initializer_list<const char*> names) {
  if (!object.is_object()) return nullptr;
  for (const char* name : names)
    for (const vyrnak::JsonMember& member : object.members())
      if (member.key == name && counts_as_present(member.value)) return &member.value;
  return nullptr;
}

void check_manifest(const Json& manifest) {
  using vyrnak::app::first_present;
  using vyrnak::app::MemberRef;

  if (manifest.is_object())
    for (const vyrnak::JsonMember& member : manifest.members())
      FUZZ_CHECK(vyrnak::app::is_present(member.value) == counts_as_present(member.value));

  // The start-up check: the top level only.
  try {
    const auto startup = vyrnak::app::read_startup_manifest(manifest);
    FUZZ_CHECK(manifest.is_object());
    const Json* version = model_first_present(manifest, {"version", "appVersion"});
    FUZZ_CHECK(version == nullptr
                   ? startup.version.empty()
                   : version->is_string() && startup.version == version->as_string());
    const Json* page = model_first_present(manifest, {"downloadUrl", "download_url", "url"});
    FUZZ_CHECK(startup.download_page.has_value() == (page != nullptr && page->is_string()));
    if (startup.download_page) FUZZ_CHECK(*startup.download_page == page->as_string());
    check_version_text(startup.version);
  } catch (const std::invalid_argument&) {
    const Json* version = model_first_present(manifest, {"version", "appVersion"});
    FUZZ_CHECK(!manifest.is_object() || (version != nullptr && !version->is_string()));
  }

  // The on-demand check: the release record first, then the top level.
  const Json& record = vyrnak::app::release_record(manifest);
  const Json* latest = manifest.find("latest");
  const bool latest_is_object = latest != nullptr && latest->is_object();
  FUZZ_CHECK(&record == (latest_is_object ? latest : &manifest));
  const Json* version =
      first_present({MemberRef{record, "version"}, MemberRef{manifest, "version"},
                     MemberRef{record, "appVersion"}, MemberRef{manifest, "appVersion"}});
  const Json* expected = model_first_present(record, {"version"});
  if (!expected) expected = model_first_present(manifest, {"version"});
  if (!expected) expected = model_first_present(record, {"appVersion"});
  if (!expected) expected = model_first_present(manifest, {"appVersion"});
  FUZZ_CHECK(version == expected);
  if (version) check_version_value(*version);

  const Json* installer =
      first_present(record, {"download", "downloadUrl", "download_url", "installer_url", "url"});
  FUZZ_CHECK(installer == model_first_present(record, {"download", "downloadUrl", "download_url",
                                                       "installer_url", "url"}));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = vyrnak::fuzz::as_text(data, size);
  const QByteArray body(input.data(), static_cast<qsizetype>(input.size()));

  // As the HTTP code reads a body: invalid UTF-8 replaced, then strict JSON.
  const std::string decoded = vyrnak::text::to_valid_utf8(input);
  const std::optional<vyrnak::fuzz::ModelJson> expected = vyrnak::fuzz::model_reading(decoded);
  const bool readable = expected.has_value();
  Json manifest;
  try {
    manifest = vyrnak::app::parse_json_body(body);
    FUZZ_CHECK(readable);
    FUZZ_CHECK(vyrnak::fuzz::marked(manifest) == *expected);
  } catch (const vyrnak::app::HttpError& e) {
    FUZZ_CHECK(!readable);
    // The fault is told with its place.
    FUZZ_CHECK(std::string_view(e.what()).find(": line ") != std::string_view::npos);
  }
  if (readable) check_manifest(manifest);

  // Both parsers on the raw text as a version, and on each line of it (a text of one line is
  // its own first line, checked once).
  check_version_text(decoded);
  std::string_view rest = decoded;
  for (int lines = 0; lines < 8 && !rest.empty(); ++lines) {
    const std::size_t end = rest.find('\n');
    if (end != std::string_view::npos || lines > 0) check_version_text(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return 0;
}
