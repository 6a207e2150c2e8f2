// The word translations of one rendering on many threads, shared among its threads, so
// that a word is translated once for the whole text rather than once on every thread.
// Private to the translation core.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "vyrnak/engine.h"

namespace vyrnak {

// An insert-only table that many threads read and fill at once: a word, once published,
// never changes, and its texts live as long as the table. Each word takes one bucket of one
// cache line, its token and most often its translation inside, so that a look-up waits on
// memory once. It is bounded in words and bytes; when full, it is only read.
class SharedWordMemo {
 public:
  // Sized for a text of so many bytes, for translations of this store only; made ready on
  // up to `jobs` threads.
  SharedWordMemo(const RuleStore& store, std::size_t text_bytes, unsigned jobs);
  SharedWordMemo(const SharedWordMemo&) = delete;
  SharedWordMemo& operator=(const SharedWordMemo&) = delete;
  ~SharedWordMemo();

  const RuleStore* store() const { return store_; }
  // The translation of token (1 to kLongestToken bytes), if any thread has added it, into
  // word; `hash` is token_hash(token).
  bool find(std::string_view token, std::uint64_t hash, RuleStore::SharedWord& word) const;
  // Adds the translation of token unless the table is full; gives the table's translation
  // of token (this one, or one another thread added first) in word, false when it is full.
  bool add(std::string_view token, std::uint64_t hash, const WordTranslation& translation,
           bool stress_exempt, RuleStore::SharedWord& word);

  static constexpr std::size_t kLongestToken = 32;

  // The table that this thread's translations of its store go through, if any.
  static SharedWordMemo* current() { return current_; }

 private:
  friend class SharedWordMemoScope;
  static constexpr std::size_t kInline = 40;
  // Zero bytes are a free bucket.
  struct alignas(64) Bucket {
    std::uint64_t state;  // 0: free; kBusy: being filled; else the word's tag, published
    std::uint32_t out_size;
    std::uint8_t token_size;
    std::uint8_t low_size;  // a token of 32 bytes lower-cases to 96 at most
    std::uint8_t alpha_len;
    std::uint8_t flags;
    const char* spilled;  // the output and lower-case form when they do not fit in text
    char text[kInline];   // the token, then the output and lower-case form if they fit
  };
  static_assert(sizeof(Bucket) == 64);
  struct Spill;
  struct FreeBuckets {
    void operator()(Bucket* buckets) const;
  };

  static std::uint64_t tag_of(std::uint64_t hash) { return hash | 1; }
  // The state of a bucket once no thread is filling it.
  static std::uint64_t settled(const Bucket& bucket);
  static bool holds(const Bucket& bucket, std::uint64_t state, std::uint64_t tag,
                    std::string_view token);
  static void view_of(const Bucket& bucket, RuleStore::SharedWord& word);

  static inline thread_local SharedWordMemo* current_ = nullptr;
  const RuleStore* store_;
  std::unique_ptr<Bucket[], FreeBuckets> buckets_;
  std::size_t mask_ = 0;
  std::size_t most_words_ = 0;
  std::atomic<std::size_t> words_{0};
  std::atomic<std::size_t> bytes_{0};
  std::atomic<Spill*> spills_{nullptr};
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
