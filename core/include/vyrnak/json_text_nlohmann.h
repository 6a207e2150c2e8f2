// The former reader, for the desktop program until it moves onto Json.
#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace vyrnak {

nlohmann::ordered_json parse_json_text_nlohmann(std::string_view text);

}  // namespace vyrnak
