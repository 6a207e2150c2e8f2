// Strict reading of one JSON text, shared by every file and answer the program reads, and the
// value type it gives. Numbers keep the text they were written with; nesting is limited so that
// nothing that walks a parsed value needs a deep call stack.
#pragma once

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vyrnak {

// Where something stands in the text: byte offset, and 1-based line and column; the column
// counts code points. Lines end at LF only (CR LF: the CR ends nothing itself).
struct JsonPosition {
  std::size_t offset = 0;
  std::size_t line = 1;
  std::size_t column = 1;

  friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

// what() is "line L, column C: " followed by the description.
class JsonTextError : public std::runtime_error {
 public:
  JsonTextError(JsonPosition where, std::string description);
  const JsonPosition& where() const { return where_; }
  const std::string& description() const { return description_; }

 private:
  JsonPosition where_;
  std::string description_;
};

// Arrays and objects together; the top-level value is level 1.
inline constexpr std::size_t JSON_MAX_DEPTH = 512;

struct JsonMember;

// One parsed value. Moves are cheap and never throw; copying, destruction and comparison work
// with an explicit stack, so no depth of nesting reaches the call stack.
class Json {
 public:
  enum class Kind { null, boolean, number, string, array, object };

  Json() noexcept;  // null
  Json(const Json& other);
  Json(Json&& other) noexcept;
  Json& operator=(const Json& other);
  Json& operator=(Json&& other) noexcept;
  ~Json();

  // Builders, for values made in code (fixtures, settings from the environment).
  static Json boolean(bool value);
  // text must be a JSON number ("7", "-0.5", "1e400"); it is kept as it is.
  static Json number(std::string text);
  static Json string(std::string text);
  static Json array();
  static Json object();
  void push_back(Json item);  // array
  // Object: a key already present keeps its place and takes the new value.
  void set(std::string key, Json value);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  bool is_boolean() const { return kind_ == Kind::boolean; }
  bool is_number() const { return kind_ == Kind::number; }
  bool is_string() const { return kind_ == Kind::string; }
  bool is_array() const { return kind_ == Kind::array; }
  bool is_object() const { return kind_ == Kind::object; }
  const JsonPosition& position() const { return position_; }
  void set_position(JsonPosition where) { position_ = where; }

  // Each throws std::logic_error when the value is of another kind.
  bool as_boolean() const;
  // Numbers keep the text exactly as written ("123456789012345678901234567890", "1e400").
  const std::string& number_text() const;
  bool is_integer() const;      // a number written without fraction and exponent
  bool is_zero_number() const;  // a number whose digits before any exponent are all 0
  double as_double() const;     // nearest double; +-inf beyond the range, +-0 below it
  const std::string& as_string() const;
  const std::vector<Json>& items() const;          // array
  const std::vector<JsonMember>& members() const;  // object, in order of first appearance
  // Object member by exact key, else nullptr (also for a value that is not an object).
  const Json* find(std::string_view key) const;
  // Items of an array or members of an object; 0 for any other kind.
  std::size_t size() const;

  // Same kinds, same texts, same members in the same order; positions do not count.
  friend bool operator==(const Json& a, const Json& b);

 private:
  friend class JsonBuilder;
  using Payload =
      std::variant<std::monostate, bool, std::string, std::vector<Json>, std::vector<JsonMember>>;

  std::vector<Json>& item_vector();
  std::vector<JsonMember>& member_vector();
  void swap(Json& other) noexcept;

  Kind kind_ = Kind::null;
  JsonPosition position_;
  Payload payload_;
};

struct JsonMember {
  std::string key;
  JsonPosition key_position;
  Json value;

  friend bool operator==(const JsonMember& a, const JsonMember& b) {
    return a.key == b.key && a.value == b.value;
  }
};

enum class JsonDuplicates {
  merge,     // a repeated key keeps its first place and takes its last value (what loaders use)
  keep_all,  // every member as written, repeats included, in text order
};

// Parses text as exactly one JSON value. Fails with JsonTextError, with the place of the first
// fault, on a byte-order mark, a NUL byte, invalid UTF-8, nesting deeper than JSON_MAX_DEPTH, or
// anything that is not exactly one JSON value. A number beyond a double's range is no fault.
// Linear in the length of the text.
Json parse_json_text(std::string_view text, JsonDuplicates duplicates = JsonDuplicates::merge);

// Member names compared so far on this thread while merging repeated members (one per look-up
// in a large object's index), a measure of the parser's work that tests read to see that it
// stays linear in the number of members.
std::size_t json_key_comparisons();

// Compact JSON text of value (no blanks), strings escaped as JSON needs and nothing more.
// Numbers are written as number_form gives them, by default as they were read.
std::string write_json_text(const Json& value,
                            const std::function<std::string(const Json&)>& number_form = {});

// The same value as indented JSON: one member or item a line, two blanks more per level, starting
// at the given level (a value written inside another one), no line end after the last line.
std::string write_json_text_indented(const Json& value, std::size_t level = 0);

// The JSON string literal of text, appended to out: '"', '\\' and the controls below U+0020
// escaped (the short forms where JSON has them, else \u00XX), every other byte as it is, so that
// UTF-8 stays UTF-8. Every writer of JSON text uses this.
void append_json_string(std::string& out, std::string_view text);

// A finite double as JSON number text: the fewest digits that read back as value; a whole number
// gets ".0" ("100.0"); the decimal point moves while the exponent lies in -4..14, else the form
// is "1.5e+20" with at least two exponent digits. Infinities and NaN, which JSON has no text
// for, give "null".
std::string json_double_text(double value);

// The compact text, for test output and debugging.
std::ostream& operator<<(std::ostream& out, const Json& value);

// "null", "a boolean", "a number", "text", "an array" or "an object", for messages.
std::string json_kind_name(const Json& value);

}  // namespace vyrnak
