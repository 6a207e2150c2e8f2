/*
 * Picks the version and download page out of a parsed update manifest and decides whether the
 * version offered is newer than the installed one. Two parsers turn version text into a triple of
 * numbers of any length: the start-up one reads a malformed piece as zero, the on-demand one keeps
 * whatever ASCII digits a piece holds. The same text can therefore give different triples, and
 * each check must use one parser for both sides. Values of an unusable type or depth are reported
 * as std::invalid_argument.
 */
#include "update_manifest.h"

#include "app_identity.h"
#include "vyrnak/text.h"

#include <unicode/uchar.h>

#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vyrnak::app {
namespace {

// Deeper structures are refused as version text: nobody writes a version that way.
constexpr std::size_t kMaxTextFormDepth = 64;

// A version is its first three pieces; the rest of a long text is not looked at.
constexpr std::size_t kVersionPieces = 3;

// The first `most` pieces between dots.
std::vector<std::string_view> split_at_dots(std::string_view s, std::size_t most) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (pieces.size() < most) {
    const std::size_t dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      pieces.push_back(s.substr(start));
      return pieces;
    }
    pieces.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
  return pieces;
}

// Decimal digit value of a code point of category Nd, or -1.
int decimal_digit_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
  if (c < 0x80) return -1;
  if (u_charType(static_cast<UChar32>(c)) != U_DECIMAL_DIGIT_NUMBER) return -1;
  return u_charDigitValue(static_cast<UChar32>(c));
}

// A piece of the first parser: optional sign, then digits with single underscores between
// them, all of it within surrounding whitespace. Anything else is zero.
VersionNumber parse_signed_piece(std::string_view raw) {
  // One bad character makes the whole piece zero: "3beta" is 0, not 3. "1_000" is 1000, while
  // "_1", "1__0" and "1_" are 0.
  const std::string_view piece = text::trim(raw);
  std::size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) {
    negative = piece[i] == '-';
    ++i;
  }
  std::string digits;
  bool after_digit = false;
  bool after_underscore = false;
  while (i < piece.size()) {
    const char32_t c = text::decode_next(piece, i);
    if (c == U'_') {
      if (!after_digit) return {};
      after_digit = false;
      after_underscore = true;
      continue;
    }
    const int value = decimal_digit_value(c);
    if (value < 0) return {};
    // Digits of other scripts are stored as ASCII, which from_digits and the comparison by text
    // rely on.
    digits.push_back(static_cast<char>('0' + value));
    after_digit = true;
    after_underscore = false;
  }
  if (digits.empty() || after_underscore) return {};
  return VersionNumber::from_digits(digits, negative);
}

// Places without a number keep the default, which is zero, so "1.2" equals "1.2.0".
VersionTriple first_three(std::vector<VersionNumber> numbers) {
  VersionTriple triple;
  for (std::size_t k = 0; k < triple.size() && k < numbers.size(); ++k)
    triple[k] = std::move(numbers[k]);
  return triple;
}

// Walks the value with its own stack instead of recursion, so deep input cannot exhaust the call
// stack. The outermost value has depth 1 and only arrays and objects are tested: with a limit of
// 64, 64 nested arrays pass, even with a number inside, and a 65th is refused.
bool nested_no_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (node->is_array()) {
      if (depth > limit) return false;
      for (const Json& child : node->items()) pending.emplace_back(&child, depth + 1);
    } else if (node->is_object()) {
      if (depth > limit) return false;
      for (const JsonMember& member : node->members())
        pending.emplace_back(&member.value, depth + 1);
    }
  }
  return true;
}

std::string not_text_message(const Json& version) {
  std::string message = "The manifest version is not text but " + json_type_name(version);
  if (version.is_number()) message += " (" + number_version_text(version) + ")";
  if (version.is_boolean()) message += version.as_boolean() ? " (true)" : " (false)";
  return message + ".";
}

}  // namespace

// Expects ASCII digits and does not check them. Leading zeros go, so "007" is stored as "7", and
// zero is stored as no digits and no sign. The ordering needs this single form for each number.
VersionNumber VersionNumber::from_digits(std::string_view ascii_digits, bool negative) {
  const std::size_t first = ascii_digits.find_first_not_of('0');
  VersionNumber n;
  if (first == std::string_view::npos) return n;  // zero, whatever its sign
  n.digits.assign(ascii_digits.substr(first));
  n.negative = negative;
  return n;
}

std::string VersionNumber::to_string() const {
  if (digits.empty()) return "0";
  return negative ? "-" + digits : digits;
}

// With no leading zeros, more digits means a larger magnitude, and equal lengths compare as text:
// 10 beats 9 by length. For -12 and -5 the magnitude says greater, and the reversal at the end
// makes -12 the smaller.
std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b) {
  if (a.negative != b.negative)
    return a.negative ? std::strong_ordering::less : std::strong_ordering::greater;
  std::strong_ordering magnitude = a.digits.size() <=> b.digits.size();
  if (magnitude == 0) {
    const int c = a.digits.compare(b.digits);
    magnitude = c < 0 ? std::strong_ordering::less
                      : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
  }
  if (!a.negative) return magnitude;
  return 0 <=> magnitude;  // the larger magnitude is the smaller negative number
}

VersionTriple make_version_triple(long long a, long long b, long long c) {
  auto number = [](long long v) {
    // The magnitude is taken in unsigned arithmetic because negating the lowest long long would
    // overflow.
    const bool negative = v < 0;
    const unsigned long long magnitude =
        negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    return VersionNumber::from_digits(std::to_string(magnitude), negative);
  };
  return {number(a), number(b), number(c)};
}

// Null, false, zero, "" and empty containers count as not present, so lookups pass over them to
// the next name.
bool is_present(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null: return false;
    case Json::Kind::boolean: return value.as_boolean();
    // By the value as written: 1e-400 is not zero, though no double holds it.
    case Json::Kind::number: return !value.is_zero_number();
    case Json::Kind::string: return !value.as_string().empty();
    case Json::Kind::array:
    case Json::Kind::object: return value.size() != 0;
  }
  return false;
}

// The order of names is their priority. The result points into object, which must outlive it;
// anything but an object gives nullptr.
const Json* first_present(const Json& object, std::initializer_list<std::string_view> names) {
  if (!object.is_object()) return nullptr;
  for (std::string_view name : names) {
    const Json* value = object.find(name);
    if (value != nullptr && is_present(*value)) return value;
  }
  return nullptr;
}

const Json* first_present(std::initializer_list<MemberRef> places) {
  for (const MemberRef& place : places)
    if (const Json* value = first_present(place.object, {place.name})) return value;
  return nullptr;
}

// Returns a reference into manifest, so the manifest must outlive it. A "latest" that is not an
// object, such as plain text, is ignored.
const Json& release_record(const Json& manifest) {
  const Json* latest = manifest.find("latest");
  if (latest != nullptr && latest->is_object()) return *latest;
  return manifest;
}

// "1.2.3-beta" gives 1.2.0, because "3-beta" is not a number.
VersionTriple parse_startup_version(std::string_view version) {
  std::vector<VersionNumber> numbers;
  for (std::string_view piece : split_at_dots(text::trim(version), kVersionPieces)) {
    numbers.push_back(parse_signed_piece(piece));
  }
  return first_three(std::move(numbers));
}

// A missing or null version reads as 0.0.0; any other value that is not text throws.
VersionTriple parse_startup_version(const Json* version) {
  if (version == nullptr || version->is_null()) return parse_startup_version(std::string_view{});
  if (!version->is_string()) throw std::invalid_argument(not_text_message(*version));
  return parse_startup_version(std::string_view(version->as_string()));
}

bool is_startup_update_available(std::string_view manifest_version, std::string_view installed) {
  return parse_startup_version(manifest_version) > parse_startup_version(installed);
}

std::string number_version_text(const Json& number) {
  if (number.is_integer()) {
    // The digits as written, of any length; "-0" is the integer 0.
    return number.is_zero_number() ? "0" : number.number_text();
  }
  // A number too large for a double becomes "inf", which has no digits and so reads as zero in
  // parse_on_demand_version.
  const double value = number.as_double();
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest form that reads back the same, with ".0" after a whole number ("100.0").
  return json_double_text(value);
}

// Text is returned unchanged, but a JSON number loses its trailing zeros: 1.10 becomes "1.1" and
// compares as 1.1.0, while the string "1.10" compares as 1.10.0. The depth is checked before an
// array or object is written out.
std::string version_text(const Json& version) {
  if (version.is_string()) return version.as_string();
  if (version.is_number()) return number_version_text(version);
  if (!nested_no_deeper_than(version, kMaxTextFormDepth))
    throw std::invalid_argument("The manifest version is nested too deeply.");
  return write_json_text(version, number_version_text);
}

// Everything but ASCII digits is dropped, signs included, so "v1.2.3" gives 1.2.3 where
// parse_startup_version gives 0.2.3.
VersionTriple parse_on_demand_version(std::string_view version) {
  std::vector<VersionNumber> numbers;
  for (std::string_view piece : split_at_dots(text::trim(version), kVersionPieces)) {
    std::string digits;
    for (char ch : piece)
      if (ch >= '0' && ch <= '9') digits.push_back(ch);
    numbers.push_back(VersionNumber::from_digits(digits));
  }
  return first_three(std::move(numbers));
}

VersionTriple parse_on_demand_version(const Json& version) {
  return parse_on_demand_version(version_text(version));
}

bool is_on_demand_update_available(std::string_view offered_version_text,
                                   std::string_view installed) {
  // Only a strictly newer version counts, and pieces compare as numbers: 1.10.0 is newer than
  // 1.9.9.
  return parse_on_demand_version(offered_version_text) > parse_on_demand_version(installed);
}

StartupManifest read_startup_manifest(const Json& manifest) {
  if (!manifest.is_object())
    throw std::invalid_argument("The update manifest is not a JSON object but " +
                                json_type_name(manifest) + ".");
  StartupManifest result;
  // An empty "version" falls through to "appVersion". With neither present the version stays
  // empty, which StartupCheck::run takes as no update.
  const Json* version = first_present(manifest, {"version", "appVersion"});
  if (version != nullptr) {
    if (!version->is_string()) throw std::invalid_argument(not_text_message(*version));
    result.version = version->as_string();
  }
  // The first present name settles the page: if "downloadUrl" is a non-zero number, the other
  // names are not tried and the page stays unset, without an error.
  const Json* page = first_present(manifest, {"downloadUrl", "download_url", "url"});
  if (page != nullptr && page->is_string()) result.download_page = page->as_string();
  return result;
}

std::string json_type_name(const Json& value) { return json_kind_name(value); }

}  // namespace vyrnak::app
