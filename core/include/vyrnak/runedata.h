// The rune layer: Vyrnak Roman letters to runes of the Runic block and back,
// one code point at a time.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vyrnak {

// Named text values handed from the window through the facade; "rune_style"
// is accepted everywhere and changes no result.
using Options = std::map<std::string, std::string, std::less<>>;

// a..z to their runes, in this order; "c" and "k" share U+16B2.
extern const std::array<std::pair<char, char32_t>, 26> ROMAN_TO_RUNE;
// The 25 table runes back to one lower-case letter; U+16B2 gives "k".
extern const std::array<std::pair<char32_t, char>, 25> RUNE_TO_ROMAN;

std::string roman_to_runes_block(std::string_view text, const Options* options = nullptr);
std::string runes_to_roman_block(std::string_view text);

char32_t _map_char_to_rune(char32_t c, std::optional<std::string_view> rune_style = std::nullopt);
char32_t _map_rune_to_char(char32_t c);

}  // namespace vyrnak
