// The base lexicon: English to Vyrnak Roman, and its inverse.
#pragma once

#include "vyrnak/engine.h"

namespace vyrnak {

// 119 entries, built from 125 pairs (six English words stand twice).
extern const OrderedTable VYRNAK_LEXICON;
// Roman to English, 114 entries; a repeated Roman value keeps its first place
// and takes the later English word.
extern const OrderedTable ENGLISH_RESTORE;

}  // namespace vyrnak
