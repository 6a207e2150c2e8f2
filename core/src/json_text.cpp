#include "vyrnak/json_text.h"

#include <rapidjson/reader.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <ostream>
#include <system_error>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "vyrnak/text.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace vyrnak {

// ---------------------------------------------------------------------------------------------
// JsonTextError

JsonTextError::JsonTextError(JsonPosition where, std::string description)
    : std::runtime_error("line " + std::to_string(where.line) + ", column " +
                         std::to_string(where.column) + ": " + description),
      where_(where),
      description_(std::move(description)) {}

// ---------------------------------------------------------------------------------------------
// Json

namespace {

enum PayloadIndex : std::size_t { kNone, kBoolean, kText, kItems, kMembers };

[[noreturn]] void wrong_kind(const char* wanted) {
  throw std::logic_error(std::string("JSON value is not ") + wanted);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Children that own children of their own; the rest can be destroyed in place.
bool has_nested(const Json& value) {
  return (value.is_array() || value.is_object()) && value.size() != 0;
}

// Counted for json_key_comparisons.
thread_local std::size_t key_comparisons = 0;

}  // namespace

// The destructor keeps a pointer in a position's offset.
static_assert(sizeof(std::size_t) >= sizeof(std::uintptr_t));

Json::Json() noexcept = default;

Json::Json(const Json& other) {
  // Containers are sized before their children are filled in, so the pointers stay valid.
  std::vector<std::pair<const Json*, Json*>> pending{{&other, this}};
  while (!pending.empty()) {
    const auto [from, to] = pending.back();
    pending.pop_back();
    to->kind_ = from->kind_;
    to->position_ = from->position_;
    if (from->payload_.index() == kItems) {
      const auto& source = std::get<kItems>(from->payload_);
      auto& target = to->payload_.emplace<kItems>(source.size());
      for (std::size_t i = 0; i < source.size(); ++i) pending.emplace_back(&source[i], &target[i]);
    } else if (from->payload_.index() == kMembers) {
      const auto& source = std::get<kMembers>(from->payload_);
      auto& target = to->payload_.emplace<kMembers>();
      target.reserve(source.size());
      for (const JsonMember& member : source)
        target.push_back(JsonMember{member.key, member.key_position, Json()});
      for (std::size_t i = 0; i < source.size(); ++i)
        pending.emplace_back(&source[i].value, &target[i].value);
    } else {
      to->payload_ = from->payload_;
    }
  }
}

Json::Json(Json&& other) noexcept
    : kind_(other.kind_), position_(other.position_), payload_(std::move(other.payload_)) {
  other.kind_ = Kind::null;
  other.payload_.emplace<kNone>();
}

Json& Json::operator=(const Json& other) {
  if (this != &other) {
    Json copy(other);
    swap(copy);
  }
  return *this;
}

Json& Json::operator=(Json&& other) noexcept {
  // Taken out first: other may live inside this value.
  Json taken(std::move(other));
  swap(taken);
  return *this;
}

Json::~Json() {
  if (!has_nested(*this)) return;
  // Depth first without a stack of our own, so that destruction never allocates (and cannot
  // fail for want of memory) nor recurses: the last child that still has children of its own
  // is entered, and it keeps the way back to its parent in its position, which nothing reads
  // any more. A value is popped from its parent only once its children are gone, so each pop
  // frees a value without nested children; every value is entered and popped once.
  Json* node = this;
  for (;;) {
    Json* next = nullptr;
    if (node->payload_.index() == kItems) {
      auto& items = std::get<kItems>(node->payload_);
      while (!items.empty() && !has_nested(items.back())) items.pop_back();
      if (!items.empty()) next = &items.back();
    } else if (node->payload_.index() == kMembers) {
      auto& members = std::get<kMembers>(node->payload_);
      while (!members.empty() && !has_nested(members.back().value)) members.pop_back();
      if (!members.empty()) next = &members.back().value;
    }
    if (next != nullptr) {
      next->position_.offset = reinterpret_cast<std::uintptr_t>(node);
      node = next;
      continue;
    }
    if (node == this) return;
    // node, now without children, is its parent's last child; the parent goes on popping.
    node = reinterpret_cast<Json*>(node->position_.offset);
  }
}

void Json::swap(Json& other) noexcept {
  std::swap(kind_, other.kind_);
  std::swap(position_, other.position_);
  payload_.swap(other.payload_);
}

Json Json::boolean(bool value) {
  Json json;
  json.kind_ = Kind::boolean;
  json.payload_.emplace<kBoolean>(value);
  return json;
}

Json Json::number(std::string text) {
  Json json;
  json.kind_ = Kind::number;
  json.payload_.emplace<kText>(std::move(text));
  return json;
}

Json Json::string(std::string text) {
  Json json;
  json.kind_ = Kind::string;
  json.payload_.emplace<kText>(std::move(text));
  return json;
}

Json Json::array() {
  Json json;
  json.kind_ = Kind::array;
  json.payload_.emplace<kItems>();
  return json;
}

Json Json::object() {
  Json json;
  json.kind_ = Kind::object;
  json.payload_.emplace<kMembers>();
  return json;
}

std::vector<Json>& Json::item_vector() {
  if (kind_ != Kind::array) wrong_kind("an array");
  return std::get<kItems>(payload_);
}

std::vector<JsonMember>& Json::member_vector() {
  if (kind_ != Kind::object) wrong_kind("an object");
  return std::get<kMembers>(payload_);
}

void Json::push_back(Json item) { item_vector().push_back(std::move(item)); }

void Json::set(std::string key, Json value) {
  auto& members = member_vector();
  for (JsonMember& member : members)
    if (member.key == key) {
      member.value = std::move(value);
      return;
    }
  members.push_back(JsonMember{std::move(key), JsonPosition{}, std::move(value)});
}

bool Json::as_boolean() const {
  if (kind_ != Kind::boolean) wrong_kind("a boolean");
  return std::get<kBoolean>(payload_);
}

const std::string& Json::number_text() const {
  if (kind_ != Kind::number) wrong_kind("a number");
  return std::get<kText>(payload_);
}

bool Json::is_integer() const {
  return kind_ == Kind::number && number_text().find_first_of(".eE") == std::string::npos;
}

bool Json::is_zero_number() const {
  if (kind_ != Kind::number) return false;
  for (char c : number_text()) {
    if (c == 'e' || c == 'E') break;
    if (is_ascii_digit(c) && c != '0') return false;
  }
  return true;
}

double Json::as_double() const {
  const std::string& text = number_text();
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  (void)end;
  if (error != std::errc::result_out_of_range) return value;
  // Out of range: the place of the first significant digit decides between overflow and
  // underflow. Exponents beyond any double saturate.
  const bool negative = text.starts_with('-');
  long long magnitude = 0;
  bool seen_point = false;
  bool seen_significant = false;
  std::size_t i = negative ? 1 : 0;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    if (text[i] == '.') {
      seen_point = true;
      continue;
    }
    if (!seen_significant && text[i] != '0') seen_significant = true;
    if (seen_significant && !seen_point) ++magnitude;
    if (!seen_significant && seen_point) --magnitude;
    magnitude = std::clamp(magnitude, -2'000'000'000LL, 2'000'000'000LL);
  }
  long long exponent = 0;
  bool exponent_negative = false;
  if (i < text.size()) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) exponent_negative = text[i++] == '-';
    for (; i < text.size(); ++i)
      exponent = std::min(exponent * 10 + (text[i] - '0'), 4'000'000'000LL);
  }
  const long long scale = magnitude + (exponent_negative ? -exponent : exponent);
  const double huge = std::numeric_limits<double>::infinity();
  if (scale > 0) return negative ? -huge : huge;
  return negative ? -0.0 : 0.0;
}

const std::string& Json::as_string() const {
  if (kind_ != Kind::string) wrong_kind("text");
  return std::get<kText>(payload_);
}

const std::vector<Json>& Json::items() const {
  if (kind_ != Kind::array) wrong_kind("an array");
  return std::get<kItems>(payload_);
}

const std::vector<JsonMember>& Json::members() const {
  if (kind_ != Kind::object) wrong_kind("an object");
  return std::get<kMembers>(payload_);
}

const Json* Json::find(std::string_view key) const {
  if (kind_ != Kind::object) return nullptr;
  for (const JsonMember& member : std::get<kMembers>(payload_))
    if (member.key == key) return &member.value;
  return nullptr;
}

std::size_t Json::size() const {
  if (payload_.index() == kItems) return std::get<kItems>(payload_).size();
  if (payload_.index() == kMembers) return std::get<kMembers>(payload_).size();
  return 0;
}

bool operator==(const Json& a, const Json& b) {
  std::vector<std::pair<const Json*, const Json*>> pending{{&a, &b}};
  while (!pending.empty()) {
    const auto [x, y] = pending.back();
    pending.pop_back();
    if (x->kind_ != y->kind_) return false;
    if (x->payload_.index() == kItems) {
      const auto& xs = std::get<kItems>(x->payload_);
      const auto& ys = std::get<kItems>(y->payload_);
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) pending.emplace_back(&xs[i], &ys[i]);
    } else if (x->payload_.index() == kMembers) {
      const auto& xs = std::get<kMembers>(x->payload_);
      const auto& ys = std::get<kMembers>(y->payload_);
      if (xs.size() != ys.size()) return false;
      for (std::size_t i = 0; i < xs.size(); ++i) {
        if (xs[i].key != ys[i].key) return false;
        pending.emplace_back(&xs[i].value, &ys[i].value);
      }
    } else if (x->payload_ != y->payload_) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Reading

namespace {

// Byte offset to line and column. Offsets asked for mostly rise, so each is reached from the
// last one and the whole text is walked about once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}

  JsonPosition at(std::size_t offset) {
    if (offset < here_.offset) here_ = JsonPosition{};
    offset = std::min(offset, text_.size());
    while (here_.offset < offset) {
      const char c = text_[here_.offset++];
      if (c == '\n') {
        ++here_.line;
        here_.column = 1;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
        ++here_.column;
      }
    }
    return here_;
  }

 private:
  std::string_view text_;
  JsonPosition here_;
};

// The greedy JSON number grammar from text[start]; the end of the number, or nullopt where the
// grammar fails (the reader then reports that fault itself).
std::optional<std::size_t> number_end(std::string_view text, std::size_t start) {
  std::size_t i = start;
  auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_ascii_digit(text[i])) ++i;
    return i > from;
  };
  if (i < text.size() && text[i] == '-') ++i;
  if (i < text.size() && text[i] == '0') {
    ++i;
  } else if (!digits()) {
    return std::nullopt;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (!digits()) return std::nullopt;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digits()) return std::nullopt;
  }
  return i;
}

// The text as rapidjson's reader sees it, ending at `end` (the first NUL or invalid byte).
// rapidjson 1.1.0 refuses numbers beyond a double's range even when it hands numbers over as
// text, so each valid number reaches it as a small stand-in, while the stream keeps the number
// as written and the offsets of the original text. The stand-in ends where the number's own
// grammar ends ("0e0" takes no '.' or 'e' after it), except for a plain zero, which stays "0"
// so that a digit after it ("01") is refused as before. The stream also notes where the value
// that rapidjson has just finished began, since its handler calls carry no place.
class SourceStream {
 public:
  using Ch = char;

  SourceStream(std::string_view text, std::size_t end) : text_(text), end_(end) {}

  Ch Peek() {
    if (pos_ >= end_) {
      reached_end_ = true;
      return '\0';
    }
    if (state_ == State::outside && stand_in_.empty() && pos_ >= scanned_until_) look_for_number();
    return stand_in_.empty() ? text_[pos_] : stand_in_.front();
  }

  Ch Take() {
    const Ch c = Peek();
    if (pos_ >= end_) return c;
    if (!stand_in_.empty()) {
      if (!serving_) {
        serving_ = true;
        value_start_ = pos_;
        last_number_ = text_.substr(pos_, number_end_ - pos_);
      }
      stand_in_.remove_prefix(1);
      if (stand_in_.empty()) {
        serving_ = false;
        pos_ = number_end_;
        // What stands right after a number is never the start of another: "1-0" must not
        // reach rapidjson as "0e0" and "0", which read as the one number "0e00".
        scanned_until_ = number_end_ + 1;
      }
      return c;
    }
    switch (state_) {
      case State::outside:
        if (c == '"') {
          state_ = State::in_string;
          value_start_ = pos_;
        } else if (c == 't' || c == 'f' || c == 'n') {
          value_start_ = pos_;
        }
        break;
      case State::in_string:
        if (c == '\\') state_ = State::after_backslash;
        if (c == '"') state_ = State::outside;
        break;
      case State::after_backslash: state_ = State::in_string; break;
    }
    ++pos_;
    return c;
  }

  std::size_t Tell() const { return pos_; }

  // Only for in-place parsing, which is not used.
  Ch* PutBegin() {
    assert(false);
    return nullptr;
  }
  void Put(Ch) { assert(false); }
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

  bool reached_end() const { return reached_end_; }
  std::size_t value_start() const { return value_start_; }
  std::string_view last_number() const { return last_number_; }

 private:
  enum class State { outside, in_string, after_backslash };

  void look_for_number() {
    const char c = text_[pos_];
    if (c != '-' && !is_ascii_digit(c)) return;
    const std::string_view visible = text_.substr(0, end_);
    if (const auto end = number_end(visible, pos_)) {
      const std::string_view number = visible.substr(pos_, *end - pos_);
      stand_in_ = number == "0" || number == "-0" ? "0" : "0e0";
      number_end_ = *end;
    } else {
      // Not a number: rapidjson reads it as written and reports the fault; no second scan.
      scanned_until_ = end_;
    }
  }

  std::string_view text_;
  std::size_t end_;
  std::size_t pos_ = 0;
  State state_ = State::outside;
  std::string_view stand_in_;  // what is left of the stand-in for the number at pos_
  bool serving_ = false;
  std::size_t number_end_ = 0;
  std::size_t scanned_until_ = 0;
  bool reached_end_ = false;
  std::size_t value_start_ = 0;
  std::string_view last_number_;
};

std::string describe(rapidjson::ParseErrorCode code, std::string_view text, std::size_t offset) {
  using namespace rapidjson;
  switch (code) {
    case kParseErrorDocumentEmpty: return "no JSON value";
    case kParseErrorDocumentRootNotSingular: return "text after the JSON value";
    case kParseErrorValueInvalid:
      if (offset > 0 && text[offset - 1] == '-') return "invalid number";
      return "expected a JSON value";
    case kParseErrorObjectMissName: return "expected a member name in double quotes";
    case kParseErrorObjectMissColon: return "missing a colon after a member name";
    case kParseErrorObjectMissCommaOrCurlyBracket:
      return "missing a comma or '}' after an object member";
    case kParseErrorArrayMissCommaOrSquareBracket:
      return "missing a comma or ']' after an array element";
    case kParseErrorStringUnicodeEscapeInvalidHex: return "invalid hex digit in a \\u escape";
    case kParseErrorStringUnicodeSurrogateInvalid:
      return "a \\u escape of a surrogate without its pair";
    case kParseErrorStringEscapeInvalid:
      if (offset < text.size() && static_cast<unsigned char>(text[offset]) < 0x20)
        return "control character in a string (it must be escaped)";
      return "invalid escape in a string";
    case kParseErrorStringMissQuotationMark:
      return "missing the closing quotation mark of a string";
    case kParseErrorStringInvalidEncoding: return "invalid UTF-8";
    case kParseErrorNumberTooBig:
    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent: return "invalid number";
    default: return "invalid JSON";
  }
}

}  // namespace

// Builds the value from rapidjson's events; each open array or object is a frame of its own
// and moves into its parent when it closes.
class JsonBuilder {
 public:
  JsonBuilder(SourceStream& stream, LineCounter& lines, JsonDuplicates duplicates)
      : stream_(stream), lines_(lines), duplicates_(duplicates) {}

  Json take() { return std::move(root_); }
  const std::optional<JsonTextError>& failure() const { return failure_; }

  bool Null() { return put(Json(), here()); }
  bool Bool(bool value) { return put(Json::boolean(value), here()); }
  // Numbers come as text only (kParseNumbersAsStringsFlag).
  bool Int(int) { return false; }
  bool Uint(unsigned) { return false; }
  bool Int64(std::int64_t) { return false; }
  bool Uint64(std::uint64_t) { return false; }
  bool Double(double) { return false; }
  bool RawNumber(const char*, rapidjson::SizeType, bool) {
    return put(Json::number(std::string(stream_.last_number())), here());
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    const JsonPosition where = here();
    std::string value(text, length);
    if (!valid_escapes(value, where)) return false;
    return put(Json::string(std::move(value)), where);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    Frame& frame = frames_.back();
    frame.key_position = here();
    frame.key.assign(text, length);
    return valid_escapes(frame.key, frame.key_position);
  }
  bool StartObject() { return open(Json::object()); }
  bool EndObject(rapidjson::SizeType) { return close(); }
  bool StartArray() { return open(Json::array()); }
  bool EndArray(rapidjson::SizeType) { return close(); }

 private:
  // Objects with more members than this get a hash index; smaller ones are searched.
  static constexpr std::size_t kIndexFrom = 16;

  struct Frame {
    Json container;
    std::unique_ptr<std::unordered_map<std::string, std::size_t>> index;
    std::string key;
    JsonPosition key_position;
  };
  static_assert(std::is_nothrow_move_constructible_v<Frame>);

  JsonPosition here() { return lines_.at(stream_.value_start()); }

  // rapidjson 1.1.0 writes a lone low surrogate (\uDC00) out as bytes that are not UTF-8.
  bool valid_escapes(std::string_view value, JsonPosition where) {
    if (!text::first_invalid_utf8(value)) return true;
    failure_.emplace(where, "a \\u escape of a surrogate without its pair");
    return false;
  }

  bool open(Json container) {
    // Called before rapidjson takes the bracket, so the stream stands on it.
    const JsonPosition where = lines_.at(stream_.Tell());
    if (frames_.size() >= JSON_MAX_DEPTH) {
      failure_.emplace(where, "nesting deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels");
      return false;
    }
    container.set_position(where);
    frames_.push_back(Frame{std::move(container), nullptr, {}, {}});
    return true;
  }

  bool close() {
    Json done = std::move(frames_.back().container);
    frames_.pop_back();
    const JsonPosition where = done.position();
    return put(std::move(done), where);
  }

  bool put(Json value, JsonPosition where) {
    value.set_position(where);
    if (frames_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& frame = frames_.back();
    if (frame.container.is_array()) {
      frame.container.item_vector().push_back(std::move(value));
      return true;
    }
    auto& members = frame.container.member_vector();
    if (duplicates_ == JsonDuplicates::merge) {
      if (const auto earlier = find_member(frame, members)) {
        members[*earlier].value = std::move(value);
        return true;
      }
      if (frame.index) frame.index->emplace(frame.key, members.size());
    }
    members.push_back(JsonMember{std::move(frame.key), frame.key_position, std::move(value)});
    if (duplicates_ == JsonDuplicates::merge && !frame.index && members.size() == kIndexFrom) {
      frame.index = std::make_unique<std::unordered_map<std::string, std::size_t>>();
      for (std::size_t i = 0; i < members.size(); ++i) frame.index->emplace(members[i].key, i);
    }
    return true;
  }

  std::optional<std::size_t> find_member(const Frame& frame,
                                         const std::vector<JsonMember>& members) const {
    if (frame.index) {
      ++key_comparisons;
      const auto found = frame.index->find(frame.key);
      if (found == frame.index->end()) return std::nullopt;
      return found->second;
    }
    for (std::size_t i = 0; i < members.size(); ++i)
      if (members[i].key == frame.key) {
        key_comparisons += i + 1;
        return i;
      }
    key_comparisons += members.size();
    return std::nullopt;
  }

  SourceStream& stream_;
  LineCounter& lines_;
  JsonDuplicates duplicates_;
  std::vector<Frame> frames_;
  Json root_;
  std::optional<JsonTextError> failure_;
};

Json parse_json_text(std::string_view text, JsonDuplicates duplicates) {
  LineCounter lines(text);
  if (text.starts_with("\xEF\xBB\xBF"))
    throw JsonTextError(
        lines.at(0), "the text begins with a byte-order mark (U+FEFF), which JSON does not allow");
  // The first NUL or invalid byte ends what rapidjson sees; a fault it finds earlier wins.
  std::optional<std::size_t> bad_byte;
  std::string bad_byte_description;
  const std::size_t nul = text.find('\0');
  if (const auto invalid = text::first_invalid_utf8(text.substr(0, nul))) {
    bad_byte = *invalid;
    bad_byte_description = "invalid UTF-8";
  } else if (nul != std::string_view::npos) {
    bad_byte = nul;
    bad_byte_description = "NUL byte";
  }

  SourceStream stream(text, bad_byte.value_or(text.size()));
  JsonBuilder builder(stream, lines, duplicates);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, builder);
  if (bad_byte && (!result.IsError() || stream.reached_end()))
    throw JsonTextError(lines.at(*bad_byte), bad_byte_description);
  if (result.IsError()) {
    if (builder.failure()) throw *builder.failure();
    throw JsonTextError(lines.at(result.Offset()), describe(result.Code(), text, result.Offset()));
  }
  return builder.take();
}

// ---------------------------------------------------------------------------------------------
// Writing

#ifdef __SSE2__
namespace {
// Whether any of the 16 bytes at p is a control character, a quotation mark or a backslash.
bool needs_escape_in_16(const char* p) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i control =
      _mm_cmpeq_epi8(_mm_subs_epu8(bytes, _mm_set1_epi8(0x1F)), _mm_setzero_si128());
  const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(control, _mm_or_si128(quote, backslash))) != 0;
}
}  // namespace
#endif

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of bytes that stand as they are go in whole: most strings are one run.
  std::size_t run = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
#ifdef __SSE2__
    // Sixteen bytes at a time past those that need nothing.
    while (at + 16 <= text.size() && !needs_escape_in_16(text.data() + at)) at += 16;
    if (at == text.size()) break;
#endif
    const char c = text[at];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, at - run);
    run = at + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0xF]);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

std::size_t json_key_comparisons() { return key_comparisons; }

std::string json_double_text(double value) {
  if (!std::isfinite(value)) return "null";
  std::string out = std::signbit(value) ? "-" : "";
  if (value == 0) return out + "0.0";
  // The shortest digits that read back, from the scientific form "d.ddde+XX".
  char buffer[32];
  const auto written = std::to_chars(std::begin(buffer), std::end(buffer), std::fabs(value),
                                     std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(written.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  if (digits.size() > 1) digits.erase(1, 1);  // the '.'
  int exponent = 0;
  std::from_chars(scientific.data() + e + 1 + (scientific[e + 1] == '+'), scientific.end(),
                  exponent);
  // The decimal point stands after point digits.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  if (length <= point && point <= 15) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (0 < point && point <= 15) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (-4 < point && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) out += '0';
    out += std::to_string(magnitude);
  }
  return out;
}

namespace {

// Writes value without recursion. With an indent level, every member and item starts a line of
// its own, indented two spaces a level; without one, nothing is added between the tokens.
std::string write_json(const Json& value,
                       const std::function<std::string(const Json&)>& number_form,
                       std::optional<std::size_t> indent_level) {
  std::string out;
  const auto new_line = [&out, &indent_level](std::size_t depth) {
    if (!indent_level) return;
    out.push_back('\n');
    out.append(2 * (*indent_level + depth), ' ');
  };
  struct Open {
    const Json* node;
    std::size_t next;
  };
  std::vector<Open> open;
  auto begin = [&](const Json& v) {
    switch (v.kind()) {
      case Json::Kind::null: out += "null"; break;
      case Json::Kind::boolean: out += v.as_boolean() ? "true" : "false"; break;
      case Json::Kind::number: out += number_form ? number_form(v) : v.number_text(); break;
      case Json::Kind::string: append_json_string(out, v.as_string()); break;
      case Json::Kind::array:
      case Json::Kind::object:
        out.push_back(v.is_array() ? '[' : '{');
        open.push_back({&v, 0});
        break;
    }
  };
  begin(value);
  while (!open.empty()) {
    const Json& node = *open.back().node;
    const std::size_t next = open.back().next++;
    const std::size_t depth = open.size();
    if (next == node.size()) {
      if (next != 0) new_line(depth - 1);
      out.push_back(node.is_array() ? ']' : '}');
      open.pop_back();
      continue;
    }
    if (next != 0) out.push_back(',');
    new_line(depth);
    if (node.is_array()) {
      begin(node.items()[next]);
    } else {
      const JsonMember& member = node.members()[next];
      append_json_string(out, member.key);
      out += indent_level ? ": " : ":";
      begin(member.value);
    }
  }
  return out;
}

}  // namespace

std::string write_json_text(const Json& value,
                            const std::function<std::string(const Json&)>& number_form) {
  return write_json(value, number_form, std::nullopt);
}

std::string write_json_text_indented(const Json& value, std::size_t level) {
  return write_json(value, {}, level);
}

std::ostream& operator<<(std::ostream& out, const Json& value) {
  return out << write_json_text(value);
}

std::string json_kind_name(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "a boolean";
    case Json::Kind::number: return "a number";
    case Json::Kind::string: return "text";
    case Json::Kind::array: return "an array";
    case Json::Kind::object: return "an object";
  }
  return "a value";
}

}  // namespace vyrnak
