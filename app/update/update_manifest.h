// The update manifest and version numbers: pure decisions over the parsed JSON, shared by the
// start-up check and the on-demand check. No Qt, no network.
#pragma once

#include <array>
#include <compare>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app_identity.h"
#include "vyrnak/json_text.h"

namespace vyrnak::app {

using Json = vyrnak::Json;

// A whole number of any length: sign and decimal digits without leading zeros ("" is zero,
// which is never negative). Compares by value.
struct VersionNumber {
  bool negative = false;
  std::string digits;

  // From ASCII digits, leading zeros allowed.
  static VersionNumber from_digits(std::string_view ascii_digits, bool negative = false);
  std::string to_string() const;  // "-12", "0"

  friend bool operator==(const VersionNumber&, const VersionNumber&) = default;
  friend std::strong_ordering operator<=>(const VersionNumber& a, const VersionNumber& b);
};

// Three numbers compared element by element from the first.
using VersionTriple = std::array<VersionNumber, 3>;

VersionTriple make_version_triple(long long a, long long b, long long c);

// A member value that counts: none of null, false, a number of value 0 however written (0, -0,
// 0.0, 0e5), "", [] and {}.
bool is_present(const Json& value);

// The value of the first present member among names, or nullptr. A value that is not an
// object has no members.
const Json* first_present(const Json& object, std::initializer_list<std::string_view> names);

// One place to look: a member of one object.
struct MemberRef {
  const Json& object;
  std::string_view name;
};
// The first present among places tried in the given order, or nullptr.
const Json* first_present(std::initializer_list<MemberRef> places);

// The release record: the top-level member "latest" when it is an object (also an empty one),
// otherwise the manifest itself.
const Json& release_record(const Json& manifest);

// The start-up check's parser. Trimmed text split at "."; a piece that, apart from
// surrounding whitespace, is an optional sign and decimal digits of any script (single
// underscores between digits allowed) takes its value, every other piece counts 0.
VersionTriple parse_startup_version(std::string_view version);
// The same for a manifest value: absent or null counts as "", text is parsed, any other type
// throws std::invalid_argument.
VersionTriple parse_startup_version(const Json* version);

// True when the start-up parser's triple of manifest_version is greater than that of installed
// (APP_VERSION unless told).
bool is_startup_update_available(std::string_view manifest_version,
                                 std::string_view installed = APP_VERSION);

// The on-demand check's text form of a manifest version: a text unchanged, an integer its
// decimal digits however many, any other number the shortest decimal form that reads back the
// same ("6.1", "100.0"; "inf" or "-inf" beyond a double's range), and any other value its
// compact JSON text (a structure too deeply nested for that is refused with
// std::invalid_argument).
std::string version_text(const Json& version);

// The on-demand check's parser: text form trimmed, split at "."; in each piece only
// the ASCII digits count, a piece without any counts 0.
VersionTriple parse_on_demand_version(const Json& version);
// The same over a text form already made.
VersionTriple parse_on_demand_version(std::string_view version_text);
// True when the on-demand parser's triple of the offered version text is greater than that of
// installed (CURRENT_VERSION unless told).
bool is_on_demand_update_available(std::string_view offered_version_text,
                                   std::string_view installed = CURRENT_VERSION);

// What the start-up check reads from a manifest.
struct StartupManifest {
  std::string version;                       // "" when no present "version"/"appVersion"
  std::optional<std::string> download_page;  // first present "downloadUrl", "download_url", "url"
};
// Throws std::invalid_argument when the top level is not an object or the present version is
// not text. A download page that is not text counts as none.
StartupManifest read_startup_manifest(const Json& manifest);

// The text form of a number as version_text gives it.
std::string number_version_text(const Json& number);

// A JSON type name for messages: "a number", "an array", ...
std::string json_type_name(const Json& value);

}  // namespace vyrnak::app
