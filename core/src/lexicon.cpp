/*
 * Holds the fixed English-to-Roman word pairs and a second table that leads from the Roman words
 * back to English. The pairs are written out once, in make_lexicon, and make_restore derives the
 * reverse table from the finished lexicon, so an edit to a pair reaches both directions. Both
 * tables are built during static initialisation and are const from then on. Several English words
 * share a Roman word, so the reverse table is not an exact inverse.
 */
#include "vyrnak/lexicon.h"

namespace vyrnak {
namespace {

// The lexicon as written: 125 pairs. Six English words stand twice with the same Roman value
// (old, in, by, than, more, should); the table keeps each at its first place.
OrderedTable make_lexicon() {
  // The trailing numbers count distinct English words: 119 of them, and the six repeats bring the
  // total to 125. Keys are written in lower case, and punctuation is part of a key: "touched." is
  // a separate entry from "touched", and its Roman form carries the full stop too. Some words
  // stand for themselves, such as "ruined". A few entries hold non-ASCII characters (the æ in
  // "æons", the long dash in "fragment—by"), so their bytes depend on the encoding this source is
  // saved and compiled in.
  return OrderedTable{
      {"there", "tere"},                // 1
      {"are", "ur"},                    // 2
      {"whispers", "whisthroughs"},     // 3
      {"old", "eld"},                   // 4
      {"ones", "onis"},                 // 5
      {"of", "a"},                      // 6
      {"a", "a"},                       // 7
      {"language", "lhar"},             // 8
      {"that", "tat"},                  // 9
      {"predates", "predathis"},        // 10
      {"even", "e'in"},                 // 11
      {"the", "te"},                    // 12
      {"first", "primum"},              // 13
      {"cities", "kiusoi"},             // 14
      {"city", "kius"},                 // 15
      {"talamh", "talamh"},             // 16
      {"etched", "graven"},             // 17
      {"into", "in'ta"},                // 18
      {"stone", "petra"},               // 19
      {"beneath", "sub'ta"},            // 20
      {"ruined", "ruined"},             // 21
      {"altars", "arae"},               // 22
      {"hummed", "susurr"},             // 23
      {"in", "en"},                     // 24
      {"dreams", "oneir"},              // 25
      {"or", "ur"},                     // 26
      {"muttered", "murmer'd"},         // 27
      {"by", "par"},                    // 28
      {"mad", "furor"},                 // 29
      {"wanderers", "viatores"},        // 30
      {"who", "qua"},                   // 31
      {"spend", "spind"},               // 32
      {"too", "ou"},                    // 33
      {"long", "longa"},                // 34
      {"places", "locae"},              // 35
      {"place", "locai"},               // 36
      {"touched", "tacta"},             // 37
      {"deep", "profund"},              // 38
      {"mystery", "myster"},            // 39
      {"is", "es"},                     // 40
      {"known", "gnost"},               // 41
      {"as", "s'"},                     // 42
      {"vyrnak", "vyrnak"},             // 43
      {"tongue", "lhar"},               // 44
      {"scholars", "docti"},            // 45
      {"claim", "clame"},               // 46
      {"it", "etm"},                    // 47
      {"long-gone", "eld-vanis"},       // 48
      {"gods", "æons"},                 // 49
      {"mode", "modus"},                // 50
      {"speech", "loq"},                // 51
      {"older", "ancior"},              // 52
      {"than", "quam"},                 // 53
      {"written", "script"},            // 54
      {"runes", "runim"},               // 55
      {"more", "plus"},                 // 56
      {"complex", "komplex"},           // 57
      {"mortal", "morta"},              // 58
      {"tongues", "tongues"},           // 59
      {"can", "kan"},                   // 60
      {"easily", "facile"},             // 61
      {"grasp", "prehend"},             // 62
      {"not", "na"},                    // 63
      {"taught", "doctr"},              // 64
      {"only", "sola"},                 // 65
      {"found", "invent"},              // 66
      {"fragment", "fragment"},         // 67
      {"fragment—by", "fragment par"},  // 68
      {"fragment-—", "fragment par"},   // 69
      {"ruins", "ruinae"},              // 70
      {"music", "kantus"},              // 71
      {"visions", "visus"},             // 72
      {"symbols", "sigla"},             // 73
      {"scorched", "scoria"},           // 74
      {"metal", "metallum"},            // 75
      {"no", "na"},                     // 76
      {"flame", "flamma"},              // 77
      {"should", "shuld"},              // 78
      {"have", "hav"},                  // 79
      {"touched.", "tacta."},           // 80
      {"most", "plura"},                // 81
      {"living", "living"},             // 82
      {"cultures", "cultures"},         // 83
      {"dismiss", "abneg"},             // 84
      {"nothing", "nothing"},           // 85
      {"broken", "fractum"},            // 86
      {"chant", "kant"},                // 87
      {"gibberish", "galm"},            // 88
      {"left", "left"},                 // 89
      {"over", "ovra"},                 // 90
      {"from", "ex"},                   // 91
      {"collapsed", "lapsa"},           // 92
      {"cults", "sectae"},              // 93
      {"but", "sed"},                   // 94
      {"those", "tho"},                 // 95
      {"historians", "annalor"},        // 96
      {"witch-priests", "mal'cler"},    // 97
      {"chroniclers", "khronor"},       // 98
      {"lineages", "linea"},            // 99
      {"collect", "collect"},           // 100
      {"some", "aliq"},                 // 101
      {"believe", "believe"},           // 102
      {"words", "vocae"},               // 103
      {"carry", "ferre"},               // 104
      {"power", "potence"},             // 105
      {"now", "nu"},                    // 106
      {"like", "simil"},                // 107
      {"sword", "sword"},               // 108
      {"spellbook", "spellbook"},       // 109
      {"memory", "memora"},             // 110
      {"invocation", "invocation"},     // 111
      {"naming", "naming"},             // 112
      {"things", "res"},                // 113
      {"be", "vera"},                   // 114
      {"named", "named"},               // 115
      {"larakos", "rosalak"},           // 116
      {"alucant", "talnacu"},           // 117
      {"ikon", "luthon"},               // 118
      {"thull", "kil"},                 // 119
      {"old", "eld"},                   // repeated
      {"in", "en"},                     // repeated
      {"by", "par"},                    // repeated
      {"than", "quam"},                 // repeated
      {"more", "plus"},                 // repeated
      {"should", "shuld"},              // repeated
  };
}

// Swaps the two sides of each pair, so the Roman word becomes the key. Entries go in one by one in
// the order that entries() gives them, which makes the order of the lexicon matter wherever two
// English words share a Roman one.
OrderedTable make_restore(const OrderedTable& lexicon) {
  OrderedTable restore;
  // Five Roman words arrive here twice under different English words: "ur" (are, or), "a" (of, a),
  // "lhar" (language, tongue), "na" (not, no) and "fragment par" (its two dashed spellings).
  // OrderedTable::insert settles what a second arrival does. The Roman word alone cannot tell
  // which English word it came from, so a round trip through both tables is not exact for these. A
  // new pair that reuses a Roman word adds to this list.
  for (const auto& [english, roman] : lexicon.entries()) restore.insert(roman, english);
  return restore;
}

}  // namespace

// Must stay above ENGLISH_RESTORE: objects in one source file are initialised in the order they
// are defined, and the next line reads this table.
const OrderedTable VYRNAK_LEXICON = make_lexicon();
// Built from the table above, not from a second call to make_lexicon. The order between source
// files is not fixed in the same way, so a namespace-scope initialiser elsewhere cannot count on
// either table being filled yet.
const OrderedTable ENGLISH_RESTORE = make_restore(VYRNAK_LEXICON);

}  // namespace vyrnak
