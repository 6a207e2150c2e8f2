#include "shared_word_memo.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

#include "parallel.h"
#include "token_hash.h"

namespace vyrnak {
namespace {

// At most half the buckets are used, so that a search always meets a free one soon.
constexpr std::size_t kFewestBuckets = std::size_t{1} << 12;
constexpr std::size_t kMostBuckets = std::size_t{1} << 17;
// Texts hold about one distinct word in so many bytes at first, fewer later.
constexpr std::size_t kBytesPerBucket = 16;
// Beside the words' bound, a bound on the texts that do not fit in their buckets.
constexpr std::size_t kMostBytes = std::size_t{16} << 20;

constexpr std::uint64_t kBusy = 2;  // even, so never a tag
constexpr std::uint8_t kAbstract = 1;
constexpr std::uint8_t kStressExempt = 2;

std::atomic_ref<std::uint64_t> state_of(const std::uint64_t& state) {
  // The buckets are never const memory; only this view of them is.
  return std::atomic_ref<std::uint64_t>(const_cast<std::uint64_t&>(state));
}

}  // namespace

// Texts too long for their bucket, kept until the table goes.
struct SharedWordMemo::Spill {
  Spill* next = nullptr;
  std::unique_ptr<char[]> text;
};

void SharedWordMemo::FreeBuckets::operator()(Bucket* buckets) const {
  if (buckets != nullptr) std::free(reinterpret_cast<void**>(buckets)[-1]);
}

SharedWordMemo::SharedWordMemo(const RuleStore& store, std::size_t text_bytes, unsigned jobs)
    : store_(&store) {
  const std::size_t buckets =
      std::clamp(std::bit_ceil(std::max<std::size_t>(1, text_bytes / kBytesPerBucket)),
                 kFewestBuckets, kMostBuckets);
  // Aligned to a cache line by hand, with the place to free kept before it.
  void* const raw = std::malloc(buckets * sizeof(Bucket) + sizeof(Bucket) + sizeof(void*));
  if (raw == nullptr) throw std::bad_alloc();
  const auto first = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + sizeof(Bucket) - 1) /
                     sizeof(Bucket) * sizeof(Bucket);
  reinterpret_cast<void**>(first)[-1] = raw;
  buckets_.reset(reinterpret_cast<Bucket*>(first));
  mask_ = buckets - 1;
  most_words_ = buckets / 2;
  // Written once now, side by side: a page first read and then written while threads run
  // would be swapped for a page of its own, which stops every thread of the process.
  constexpr std::size_t kPart = std::size_t{1} << 20;
  const std::size_t bytes = buckets * sizeof(Bucket);
  auto* const zeroed = reinterpret_cast<char*>(buckets_.get());
  parallel::run_tasks((bytes + kPart - 1) / kPart, jobs, [&](std::size_t k) {
    std::memset(zeroed + k * kPart, 0, std::min(kPart, bytes - k * kPart));
  });
}

SharedWordMemo::~SharedWordMemo() {
  for (Spill* spill = spills_.load(std::memory_order_acquire); spill != nullptr;) {
    Spill* const next = spill->next;
    delete spill;
    spill = next;
  }
}

std::uint64_t SharedWordMemo::settled(const Bucket& bucket) {
  // A thread fills a bucket in a few stores, with nothing that waits in between; should it
  // lose its processor meanwhile, the threads waiting give theirs up.
  std::uint64_t state;
  for (unsigned spins = 0;
       (state = state_of(bucket.state).load(std::memory_order_acquire)) == kBusy; ++spins) {
    if (spins >= 64) {
      std::this_thread::yield();
      continue;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return state;
}

bool SharedWordMemo::holds(const Bucket& bucket, std::uint64_t state, std::uint64_t tag,
                           std::string_view token) {
  return state == tag && bucket.token_size == token.size() && same_token_bytes(bucket.text, token);
}

void SharedWordMemo::view_of(const Bucket& bucket, RuleStore::SharedWord& word) {
  const char* const out =
      bucket.spilled != nullptr ? bucket.spilled : bucket.text + bucket.token_size;
  word.out = std::string_view(out, bucket.out_size);
  word.is_abstract = (bucket.flags & kAbstract) != 0;
  word.alpha_len = bucket.alpha_len;
  word.eng_low = std::string_view(out + bucket.out_size, bucket.low_size);
  word.stress_exempt = (bucket.flags & kStressExempt) != 0;
}

bool SharedWordMemo::find(std::string_view token, std::uint64_t hash,
                          RuleStore::SharedWord& word) const {
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t b = hash & mask_;; b = (b + 1) & mask_) {
    const Bucket& bucket = buckets_[b];
    std::uint64_t state = state_of(bucket.state).load(std::memory_order_acquire);
    if (state == 0) return false;
    if (state == kBusy) state = settled(bucket);
    if (holds(bucket, state, tag, token)) {
      view_of(bucket, word);
      return true;
    }
  }
}

bool SharedWordMemo::add(std::string_view token, std::uint64_t hash,
                         const WordTranslation& translation, bool stress_exempt,
                         RuleStore::SharedWord& word) {
  if (token.empty() || token.size() > kLongestToken || translation.eng_low.size() > 255 ||
      translation.alpha_len > 255)
    return false;
  // Counted first, so that threads adding at once never pass the bounds together.
  if (words_.load(std::memory_order_relaxed) >= most_words_ ||
      words_.fetch_add(1, std::memory_order_relaxed) >= most_words_)
    return false;
  const std::size_t texts = translation.out.size() + translation.eng_low.size();
  std::unique_ptr<Spill> spill;
  if (token.size() + texts > kInline) {
    if (bytes_.fetch_add(texts, std::memory_order_relaxed) + texts > kMostBytes) return false;
    spill = std::make_unique<Spill>();
    spill->text = std::make_unique<char[]>(texts);
    std::memcpy(spill->text.get(), translation.out.data(), translation.out.size());
    std::memcpy(spill->text.get() + translation.out.size(), translation.eng_low.data(),
                translation.eng_low.size());
  }
  const std::uint64_t tag = tag_of(hash);
  for (std::size_t b = hash & mask_;; b = (b + 1) & mask_) {
    Bucket& bucket = buckets_[b];
    std::uint64_t state = state_of(bucket.state).load(std::memory_order_acquire);
    if (state == 0 && state_of(bucket.state)
                          .compare_exchange_strong(state, kBusy, std::memory_order_acquire,
                                                   std::memory_order_acquire)) {
      bucket.out_size = static_cast<std::uint32_t>(translation.out.size());
      bucket.token_size = static_cast<std::uint8_t>(token.size());
      bucket.low_size = static_cast<std::uint8_t>(translation.eng_low.size());
      bucket.alpha_len = static_cast<std::uint8_t>(translation.alpha_len);
      bucket.flags = static_cast<std::uint8_t>((translation.is_abstract ? kAbstract : 0) |
                                               (stress_exempt ? kStressExempt : 0));
      std::memcpy(bucket.text, token.data(), token.size());
      if (spill) {
        bucket.spilled = spill->text.get();
        Spill* const kept = spill.release();
        kept->next = spills_.load(std::memory_order_relaxed);
        while (!spills_.compare_exchange_weak(kept->next, kept, std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
      } else {
        bucket.spilled = nullptr;
        char* const after = bucket.text + token.size();
        std::memcpy(after, translation.out.data(), translation.out.size());
        std::memcpy(after + translation.out.size(), translation.eng_low.data(),
                    translation.eng_low.size());
      }
      state_of(bucket.state).store(tag, std::memory_order_release);
      view_of(bucket, word);
      return true;
    }
    if (state == kBusy) state = settled(bucket);
    if (holds(bucket, state, tag, token)) {  // another thread was first
      view_of(bucket, word);
      return true;
    }
  }
}

SharedWordMemoScope::SharedWordMemoScope(SharedWordMemo* memo)
    : previous_(SharedWordMemo::current_) {
  SharedWordMemo::current_ = memo;
}

SharedWordMemoScope::~SharedWordMemoScope() { SharedWordMemo::current_ = previous_; }

}  // namespace vyrnak
