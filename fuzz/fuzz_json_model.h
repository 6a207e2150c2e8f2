// An independent reading of JSON text for the fuzz targets' property checks: nlohmann's parser
// over the text with every string marked "$…" and every number turned into the string "#…"
// (nlohmann cannot hold 1e400 or a 30-digit integer as written), the nesting depth counted
// from the brackets, and the program's Json value turned into the same marked form.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "vyrnak/json_text.h"

namespace vyrnak::fuzz {

using ModelJson = nlohmann::ordered_json;

namespace model_detail {

inline bool digit(char c) { return c >= '0' && c <= '9'; }

// The end of the JSON number that starts at i (RFC 8259 grammar), or npos.
inline std::size_t number_end(std::string_view s, std::size_t i) {
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else {
    if (i >= s.size() || !digit(s[i])) return std::string_view::npos;
    while (i < s.size() && digit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (i >= s.size() || !digit(s[i])) return std::string_view::npos;
    while (i < s.size() && digit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= s.size() || !digit(s[i])) return std::string_view::npos;
    while (i < s.size() && digit(s[i])) ++i;
  }
  return i;
}

// Whether c can begin a string, a number or a bracket, the parts that mark_text looks into.
inline bool starts_token(char c) {
  return c == '"' || c == '-' || digit(c) || c == '[' || c == ']' || c == '{' || c == '}';
}

}  // namespace model_detail

// The marked text and its deepest nesting (brackets outside strings).
struct MarkedText {
  std::string text;
  std::size_t depth = 0;
};

// Marking stops once the nesting is deeper than `deepest`: the text is refused whatever follows.
inline MarkedText mark_text(std::string_view s, std::size_t deepest) {
  MarkedText out;
  out.text.reserve(s.size() + s.size() / 4 + 16);
  const auto copy = [&](std::size_t from, std::size_t to) {
    out.text.append(s.data() + from, to - from);
  };
  std::size_t open = 0;
  for (std::size_t i = 0; i < s.size();) {
    // Anything but a string, a number or a bracket goes as it is.
    std::size_t plain = i;
    while (plain < s.size() && !model_detail::starts_token(s[plain])) ++plain;
    copy(i, plain);
    i = plain;
    if (i == s.size()) break;
    const char c = s[i];
    if (c == '"') {
      // The string up to its closing quote, an escaped character kept with its backslash.
      out.text += "\"$";
      ++i;
      while (i < s.size() && s[i] != '"') {
        std::size_t stop = i;
        while (stop < s.size() && s[stop] != '"' && s[stop] != '\\') ++stop;
        if (stop < s.size() && s[stop] == '\\') stop = std::min(stop + 2, s.size());
        copy(i, stop);
        i = stop;
      }
      if (i < s.size()) out.text.push_back(s[i++]);
      continue;
    }
    if (c == '-' || model_detail::digit(c)) {
      const std::size_t end = model_detail::number_end(s, i);
      if (end != std::string_view::npos) {
        out.text += "\"#";
        copy(i, end);
        out.text += "\"";
        i = end;
        continue;
      }
    }
    if (c == '[' || c == '{') {
      out.depth = std::max(out.depth, ++open);
      if (out.depth > deepest) break;
    }
    if ((c == ']' || c == '}') && open > 0) --open;
    out.text.push_back(c);
    ++i;
  }
  return out;
}

// What a strict reader must make of the text: nothing for a byte-order mark, a NUL, text that
// is not JSON (a number where a member name belongs included) or nesting deeper than 512
// levels; otherwise the marked value, a repeated member at its first place with its last value.
inline std::optional<ModelJson> model_reading(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF") || bytes.find('\0') != std::string_view::npos)
    return std::nullopt;
  const MarkedText marked = mark_text(bytes, 512);
  if (marked.depth > 512) return std::nullopt;
  // A number marked as a string would pass as a member name; every real name carries "$".
  bool number_as_name = false;
  const auto refuse_number_names = [&number_as_name](int, ModelJson::parse_event_t event,
                                                     ModelJson& parsed) {
    if (event == ModelJson::parse_event_t::key &&
        !parsed.get_ref<const std::string&>().starts_with('$'))
      number_as_name = true;
    return true;
  };
  ModelJson value = ModelJson::parse(marked.text, refuse_number_names, false);
  if (value.is_discarded() || number_as_name) return std::nullopt;
  return value;
}

// The program's value in the marked form. Parsed values are at most 512 levels deep.
inline ModelJson marked(const Json& value) {
  switch (value.kind()) {
    case Json::Kind::null: return nullptr;
    case Json::Kind::boolean: return value.as_boolean();
    case Json::Kind::number: return "#" + value.number_text();
    case Json::Kind::string: return "$" + value.as_string();
    case Json::Kind::array: {
      ModelJson out = ModelJson::array();
      for (const Json& item : value.items()) out.push_back(marked(item));
      return out;
    }
    case Json::Kind::object: {
      ModelJson out = ModelJson::object();
      for (const JsonMember& member : value.members()) out["$" + member.key] = marked(member.value);
      return out;
    }
  }
  return nullptr;
}

// A marked value's kind and content, back from the marks.
inline bool model_is_number(const ModelJson& v) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with('#');
}
inline bool model_is_text(const ModelJson& v) {
  return v.is_string() && v.get_ref<const std::string&>().starts_with('$');
}
inline std::string model_content(const ModelJson& v) {
  return v.get_ref<const std::string&>().substr(1);
}
// A marked member name back as written.
inline std::string model_key(const std::string& key) { return key.substr(1); }

}  // namespace vyrnak::fuzz
