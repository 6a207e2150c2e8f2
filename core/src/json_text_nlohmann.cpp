/*
 * Turns a text into an nlohmann ordered_json value, or throws JsonTextError.
 * parse_json_text_nlohmann first rejects three kinds of bytes by itself, then lets the library's
 * parser send events to an OrderedBuilder. The builder keeps a stack of open containers: each
 * value goes into the top one, or becomes the root when the stack is empty. A container is placed
 * in its parent before it is pushed, so the finished tree needs no assembly at the end.
 */
#include "vyrnak/json_text_nlohmann.h"

#include "vyrnak/json_text.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vyrnak/text.h"

namespace vyrnak {
namespace {

using OJson = nlohmann::ordered_json;

// Builds the value from parser events. The library's own builder looks up every
// member linearly in the ordered object; here each open object keeps a hash index.
class OrderedBuilder : public nlohmann::json_sax<OJson> {
 public:
  OJson take() { return std::move(root_); }
  const std::string& error() const { return error_; }

  bool null() override { return put(nullptr); }
  bool boolean(bool value) override { return put(value); }
  bool number_integer(number_integer_t value) override { return put(value); }
  bool number_unsigned(number_unsigned_t value) override { return put(value); }
  bool number_float(number_float_t value, const string_t&) override { return put(value); }
  bool string(string_t& value) override { return put(std::move(value)); }
  bool binary(binary_t& value) override { return put(OJson::binary(std::move(value))); }

  bool start_object(std::size_t) override { return open(OJson::object()); }
  bool key(string_t& name) override {
    stack_.back().key = std::move(name);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(OJson::array()); }
  bool end_array() override { return close(); }

  bool parse_error(std::size_t, const std::string&,
                   const nlohmann::detail::exception& error) override {
    error_ = error.what();
    return false;
  }

 private:
  struct Frame {
    // Points into the parent's storage. It stays valid because the parent gets no new element
    // until this frame is popped.
    OJson* container;
    std::unordered_map<std::string, std::size_t> members;  // objects only
    std::string key;
  };

  // Places a value in the open container (or as the root) and gives where it now lives.
  OJson* place(OJson&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = stack_.back();
    if (frame.container->is_array()) {
      auto& items = frame.container->get_ref<OJson::array_t&>();
      items.push_back(std::move(value));
      return &items.back();
    }
    // ordered_map is a vector of pairs; appending to it directly skips its linear search.
    auto& members = static_cast<std::vector<std::pair<const std::string, OJson>>&>(
        frame.container->get_ref<OJson::object_t&>());
    // The index takes its own copy of the key, so the key can still be moved into the object
    // below. The stored number is the position the new member is about to get.
    const auto [found, inserted] = frame.members.try_emplace(frame.key, members.size());
    if (!inserted) {
      // A repeated key keeps its first position and takes the last value: {"a":1,"b":2,"a":3}
      // gives a=3, then b=2.
      members[found->second].second = std::move(value);
      return &members[found->second].second;
    }
    members.emplace_back(std::move(frame.key), std::move(value));
    return &members.back().second;
  }

  template <typename Value>
  bool put(Value&& value) {
    place(OJson(std::forward<Value>(value)));
    return true;
  }

  bool open(OJson&& container) {
    OJson* placed = place(std::move(container));
    stack_.push_back(Frame{placed, {}, {}});
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  OJson root_;
  std::vector<Frame> stack_;
  std::string error_;
};

}  // namespace

nlohmann::ordered_json parse_json_text_nlohmann(std::string_view text) {
  // The library's lexer skips a leading byte-order mark, so it has to be refused before parsing.
  if (text.starts_with("\xEF\xBB\xBF"))
    throw JsonTextError({},
                        "the text begins with a UTF-8 byte-order mark, which JSON does not allow");
  // The lexer takes a NUL byte as the end of input, so without this check whatever follows it
  // would go unread, even in strict mode.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    throw JsonTextError({}, "NUL byte at byte offset " + std::to_string(nul));
  if (const auto bad = text::first_invalid_utf8(text))
    throw JsonTextError({}, "invalid UTF-8 at byte offset " + std::to_string(*bad));
  OrderedBuilder builder;
  if (!OJson::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json,
                        /*strict=*/true))
    throw JsonTextError({}, builder.error().empty() ? "not a JSON text" : builder.error());
  return builder.take();
}

}  // namespace vyrnak
