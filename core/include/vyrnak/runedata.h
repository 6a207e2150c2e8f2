// The rune layer: Vyrnak Roman letters to runes of the Runic block and back,
// one code point at a time.
#pragma once

#include <array>
#include <cstddef>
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

// Roman text to glyph text: every code point through _map_char_to_rune, in one pass.
// The output has as many code points as the input; bytes that are not well-formed
// UTF-8 are copied unchanged. "rune_style" of the options is read and ignored.
std::string roman_to_runes_block(std::string_view text, const Options* options = nullptr);
// The same glyph text written into out, replacing what it held; its room is reused.
void roman_to_runes_into(std::string& out, std::string_view text, const Options* options);
// The length in bytes of the glyph text of text, and that glyph text written at `to`,
// which has room for at least so many bytes (the end of what it wrote is returned): for
// callers that place pieces side by side.
std::size_t runes_size(std::string_view text);
char* roman_to_runes_into(std::string_view text, char* to);
// The same, never sixteen bytes at once, on any processor: what the wide form must equal.
char* _roman_to_runes_bytewise(std::string_view text, char* to);
// Glyph text to Roman text: every code point through _map_rune_to_char, likewise.
std::string runes_to_roman_block(std::string_view text);

// The rune of c when the lower-case form of c alone is one table letter (a-z, A-Z and
// U+212A KELVIN SIGN, 53 code points), else c itself.
char32_t _map_char_to_rune(char32_t c, std::optional<std::string_view> rune_style = std::nullopt);
// The letter of a table rune, always lower case, else c itself.
char32_t _map_rune_to_char(char32_t c);

}  // namespace vyrnak
