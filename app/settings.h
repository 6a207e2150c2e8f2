// The settings: config.json beside the program, one JSON object read once, and for each key an
// environment variable "VYRNAK_" + KEY that takes precedence, read afresh at every lookup.
#pragma once

#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vyrnak/json_text.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/settings_keys.h"

namespace vyrnak::app {

class AppLog;

using Json = vyrnak::Json;

// The members of the JSON object in config_path, as an object. A file that is missing,
// unreadable, begins with a byte-order mark, is not UTF-8 or not JSON writes the ERROR record
// "Failed to load config.json" with the reason (for JSON, its line and column) and gives an
// empty object; valid JSON that is not an object gives an empty object without a record. Only a
// regular file of at most max_bytes is read: anything else fails the same way.
Json _load_config(const QString& config_path, AppLog& log,
                  std::size_t max_bytes = CONFIG_MAX_BYTES);

// "VYRNAK_" followed by the key in upper case.
std::string setting_environment_name(std::string_view key);

// The environment value (a JSON string, unless the variable is unset or empty), else the
// stored value as it is (a stored null stays null), else default_value (nullopt = absent).
std::optional<Json> _get_setting(const Json& config_data, std::string_view key,
                                 std::optional<Json> default_value = std::nullopt);

}  // namespace vyrnak::app
