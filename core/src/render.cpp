// render (placeholder until the Roman rendering lands)
#include "vyrnak/engine.h"

namespace vyrnak {
struct PhraseIndex {};
std::shared_ptr<const PhraseIndex> build_phrase_index(const OrderedTable&) { return nullptr; }
}  // namespace vyrnak
