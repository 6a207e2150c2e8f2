// The keys of config.json that the program reads, in one list: the settings reader looks up
// only these, the check of config.json tells a slip for one of them, and the README's table of
// settings names the same keys in the same order. Each wants a text.
#pragma once

#include <array>
#include <string_view>

namespace vyrnak::settings {

inline constexpr std::string_view UPDATE_MANIFEST_URL = "update_manifest_url";
inline constexpr std::string_view MANIFEST_URL = "manifest_url";  // the older name of the above
inline constexpr std::string_view MAKER_HOST = "maker_host";
inline constexpr std::string_view UPDATE_PUBLIC_KEY = "update_public_key";

inline constexpr std::array<std::string_view, 4> KEYS = {
    UPDATE_MANIFEST_URL,
    MANIFEST_URL,
    MAKER_HOST,
    UPDATE_PUBLIC_KEY,
};

constexpr bool is_key(std::string_view key) {
  for (const std::string_view known : KEYS)
    if (known == key) return true;
  return false;
}

}  // namespace vyrnak::settings
