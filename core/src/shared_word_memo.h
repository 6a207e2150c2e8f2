// The word translations of one rendering on many threads, shared among its threads, so
// that a word is translated once for the whole text rather than once on every thread.
// Private to the translation core.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "vyrnak/engine.h"

namespace vyrnak {

// An insert-only table that many threads read and fill at once: a slot, once set, never
// changes, and its entry lives as long as the table. It is bounded in words and bytes;
// when full, it is only read.
class SharedWordMemo {
 public:
  struct Entry {
    std::uint64_t hash = 0;
    std::string token;
    WordTranslation translation;
    const std::string* value = nullptr;  // the store's value that gave it, if any
    bool stress_exempt = false;
    Entry* next_owned = nullptr;
  };

  // Sized for a text of so many bytes, for translations of this store only.
  SharedWordMemo(const RuleStore& store, std::size_t text_bytes);
  SharedWordMemo(const SharedWordMemo&) = delete;
  SharedWordMemo& operator=(const SharedWordMemo&) = delete;
  ~SharedWordMemo();

  const RuleStore* store() const { return store_; }
  // The entry of token, if any thread has added it; `hash` is token_hash(token).
  const Entry* find(std::string_view token, std::uint64_t hash) const;
  // Adds the translation of token unless the table is full; gives the table's entry of
  // token (this one, or one another thread added first), or null when it is full.
  const Entry* add(std::string_view token, std::uint64_t hash, const WordTranslation& translation,
                   bool stress_exempt, const std::string* value);

  // The table that this thread's translations of its store go through, if any.
  static SharedWordMemo* current() { return current_; }

 private:
  friend class SharedWordMemoScope;
  static inline thread_local SharedWordMemo* current_ = nullptr;
  const RuleStore* store_;
  std::unique_ptr<std::atomic<Entry*>[]> slots_;
  std::size_t mask_ = 0;
  std::size_t most_words_ = 0;
  std::atomic<std::size_t> words_{0};
  std::atomic<std::size_t> bytes_{0};
  std::atomic<Entry*> owned_{nullptr};
};

// Makes memo this thread's shared table while it lives (null: none).
class SharedWordMemoScope {
 public:
  explicit SharedWordMemoScope(SharedWordMemo* memo);
  SharedWordMemoScope(const SharedWordMemoScope&) = delete;
  SharedWordMemoScope& operator=(const SharedWordMemoScope&) = delete;
  ~SharedWordMemoScope();

 private:
  SharedWordMemo* previous_;
};

}  // namespace vyrnak
