#include "shared_word_memo.h"

#include <algorithm>
#include <bit>

namespace vyrnak {
namespace {

// At most half the slots are used, so that a search always meets an empty one soon.
constexpr std::size_t kFewestSlots = std::size_t{1} << 12;
constexpr std::size_t kMostSlots = std::size_t{1} << 18;
// Beside the words' bound, a bound on the texts they hold.
constexpr std::size_t kMostBytes = std::size_t{16} << 20;
// Texts hold about one distinct word in so many bytes at first, fewer later.
constexpr std::size_t kBytesPerSlot = 8;

std::size_t entry_bytes(std::string_view token, const WordTranslation& translation) {
  return sizeof(SharedWordMemo::Entry) + token.size() + translation.out.size() +
         translation.eng_low.size();
}

}  // namespace

SharedWordMemo::SharedWordMemo(const RuleStore& store, std::size_t text_bytes) : store_(&store) {
  const std::size_t slots =
      std::clamp(std::bit_ceil(std::max<std::size_t>(1, text_bytes / kBytesPerSlot)), kFewestSlots,
                 kMostSlots);
  slots_ = std::make_unique<std::atomic<Entry*>[]>(slots);
  mask_ = slots - 1;
  most_words_ = slots / 2;
}

SharedWordMemo::~SharedWordMemo() {
  for (Entry* entry = owned_.load(std::memory_order_acquire); entry != nullptr;) {
    Entry* const next = entry->next_owned;
    delete entry;
    entry = next;
  }
}

const SharedWordMemo::Entry* SharedWordMemo::find(std::string_view token,
                                                  std::uint64_t hash) const {
  for (std::size_t b = hash & mask_;; b = (b + 1) & mask_) {
    const Entry* const entry = slots_[b].load(std::memory_order_acquire);
    if (entry == nullptr) return nullptr;
    if (entry->hash == hash && entry->token == token) return entry;
  }
}

const SharedWordMemo::Entry* SharedWordMemo::add(std::string_view token, std::uint64_t hash,
                                                 const WordTranslation& translation,
                                                 bool stress_exempt, const std::string* value) {
  const std::size_t bytes = entry_bytes(token, translation);
  if (words_.load(std::memory_order_relaxed) >= most_words_ ||
      bytes_.load(std::memory_order_relaxed) + bytes > kMostBytes)
    return nullptr;
  // Counted first, so that threads adding at once never pass the bounds together.
  if (words_.fetch_add(1, std::memory_order_relaxed) >= most_words_) return nullptr;
  bytes_.fetch_add(bytes, std::memory_order_relaxed);
  auto entry = std::make_unique<Entry>();
  entry->hash = hash;
  entry->token.assign(token);
  entry->translation = translation;
  entry->value = value;
  entry->stress_exempt = stress_exempt;
  for (std::size_t b = hash & mask_;; b = (b + 1) & mask_) {
    Entry* seen = nullptr;
    if (slots_[b].compare_exchange_strong(seen, entry.get(), std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      Entry* const placed = entry.release();
      placed->next_owned = owned_.load(std::memory_order_relaxed);
      while (!owned_.compare_exchange_weak(placed->next_owned, placed, std::memory_order_release,
                                           std::memory_order_relaxed)) {
      }
      return placed;
    }
    if (seen->hash == hash && seen->token == token) return seen;  // another thread was first
  }
}

SharedWordMemoScope::SharedWordMemoScope(SharedWordMemo* memo)
    : previous_(SharedWordMemo::current_) {
  SharedWordMemo::current_ = memo;
}

SharedWordMemoScope::~SharedWordMemoScope() { SharedWordMemo::current_ = previous_; }

}  // namespace vyrnak
