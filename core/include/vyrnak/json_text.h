// Strict reading of one JSON text, shared by every file and answer the program reads.
#pragma once

#include <stdexcept>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vyrnak {

class JsonTextError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses text as exactly one JSON value with member order kept; a repeated member keeps
// its first place and takes its last value. Linear in the length of the text, however
// many members an object has. Fails with JsonTextError, saying why, on a byte-order
// mark, a NUL byte (where the JSON reader would silently stop), invalid UTF-8, or
// anything that is not one JSON value.
nlohmann::ordered_json parse_json_text(std::string_view text);

}  // namespace vyrnak
