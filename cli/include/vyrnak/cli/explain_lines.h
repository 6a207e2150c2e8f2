// vyrnak-cli --explain: the explained translation of an English text as JSON Lines.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace vyrnak::cli {

// One JSON object per segment of explain_to_vyrnak, in text order, each on a line of its
// own: "english", "roman", "glyphs", "source", "key" (phrase, remembered, common and
// lexicon only), "steps" (mutation only), "marks", "back". The caller checks the stream.
void write_explanation(std::string_view english, std::ostream& out);

}  // namespace vyrnak::cli
