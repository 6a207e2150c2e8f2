// The rule store: base tables, override layers, word translation both ways.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "shared_word_memo.h"
#include "token_hash.h"
#include "vyrnak/dictionary.h"
#include "vyrnak/engine.h"
#include "vyrnak/text.h"

namespace vyrnak {

namespace {
std::atomic<std::uint64_t> next_store_id{1};
// From this many phrases on, the index is built on a thread of its own.
constexpr std::size_t kPhrasesIndexedAside = 4096;
}  // namespace

const std::unordered_set<std::string_view> ABSTRACT_WORDS = {
    "law",    "will",    "chaos",   "order",   "power",     "truth",
    "intent", "balance", "essence", "justice", "knowledge",
};

OrderedTable::OrderedTable(std::initializer_list<Entry> pairs) {
  for (const auto& [key, value] : pairs) insert(key, value);
}

void OrderedTable::insert(std::string key, std::string value) {
  const auto found = index_.find(key);
  if (found != index_.end()) {
    entries_[found->second].second = std::move(value);
    return;
  }
  index_.emplace(key, entries_.size());
  entries_.emplace_back(std::move(key), std::move(value));
}

void OrderedTable::reserve(std::size_t entries) {
  entries_.reserve(entries);
  index_.reserve(entries);
}

const std::string* OrderedTable::find(std::string_view key) const {
  if (entries_.empty()) return nullptr;  // most override tables are: no hash to compute
  const auto found = index_.find(key);
  return found == index_.end() ? nullptr : &entries_[found->second].second;
}

void tokenize_into(std::string_view text, std::vector<Token>& tokens) {
  tokens.clear();
  for_each_token(text, [&tokens](const Token& token) { tokens.push_back(token); });
}

std::vector<Token> _tokenize(std::string_view text) {
  std::vector<Token> tokens;
  tokenize_into(text, tokens);
  return tokens;
}

std::string _normalize_token_for_compare(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (text::is_ascii_letter(c)) out.push_back(static_cast<char>(c | 0x20));
  }
  return out;
}

namespace {

// An override file's reading; one that cannot be read reads as an empty text would, which
// gives no tables.
FileCheck read_override_file(const std::string& path, CheckedKind kind, std::size_t max_bytes) {
  auto read = read_regular_file(path, max_bytes);
  if (const auto* bytes = std::get_if<std::string>(&read)) return check_text(kind, *bytes);
  return {};
}

FileCheck read_override_text(std::optional<std::string_view> text, CheckedKind kind) {
  return text ? check_text(kind, *text) : FileCheck{};
}

std::string default_path(const std::string& given, std::string_view file_name) {
  if (!given.empty()) return given;
  std::string path = _safe_dir();
  path.push_back('/');
  path.append(file_name);
  return path;
}

}  // namespace

RuleStore::RuleStore(OrderedTable english_to_vyrnak_table, OrderedTable vyrnak_to_english_table,
                     std::string remembered, std::string common, std::size_t max_file_bytes)
    : english_to_vyrnak(std::move(english_to_vyrnak_table)),
      vyrnak_to_english(std::move(vyrnak_to_english_table)),
      remembered_path(default_path(remembered, "remembered_words.json")),
      common_path(default_path(common, "common_words.json")) {
  build(read_override_file(remembered_path, CheckedKind::remembered_words, max_file_bytes),
        read_override_file(common_path, CheckedKind::common_words, max_file_bytes));
}

RuleStore::RuleStore(NoFiles, OrderedTable english_to_vyrnak_table,
                     OrderedTable vyrnak_to_english_table)
    : english_to_vyrnak(std::move(english_to_vyrnak_table)),
      vyrnak_to_english(std::move(vyrnak_to_english_table)) {}

RuleStore RuleStore::from_texts(OrderedTable english_to_vyrnak_table,
                                OrderedTable vyrnak_to_english_table,
                                std::optional<std::string_view> remembered_text,
                                std::optional<std::string_view> common_text) {
  RuleStore store(NoFiles{}, std::move(english_to_vyrnak_table),
                  std::move(vyrnak_to_english_table));
  store.build(read_override_text(remembered_text, CheckedKind::remembered_words),
              read_override_text(common_text, CheckedKind::common_words));
  return store;
}

void RuleStore::build(FileCheck remembered, FileCheck common) {
  const std::pair<OverrideTable, const std::vector<TableEntry>*> written[] = {
      {OverrideTable::phrases, &remembered.phrases},
      {OverrideTable::remembered_words, &remembered.words},
      {OverrideTable::common_words, &common.words}};
  for (const auto& [table, entries] : written)
    for (const TableEntry& entry : *entries)
      if (entry.key != entry.lower)
        written_keys_[static_cast<std::size_t>(table)].emplace(entry.lower, entry.key);
  _rem_phrases = ordered_table(std::move(remembered.phrases));
  _rem_words = ordered_table(std::move(remembered.words));
  _common_words = ordered_table(std::move(common.words));

  _protected_value_norm.reserve(_rem_phrases.size() + _rem_words.size() + _common_words.size());
  for (const OrderedTable* table : {&_rem_phrases, &_rem_words, &_common_words})
    for (const auto& entry : table->entries())
      _protected_value_norm.insert(_normalize_token_for_compare(entry.second));

  // The first entry in table order wins, as the linear walk would find it.
  for (const auto& [key, value] : _rem_words.entries())
    rem_words_by_value_.emplace(text::to_lower(value), key);
  for (const auto& [key, value] : _common_words.entries())
    common_words_by_value_.emplace(text::to_lower(value), key);

  // The entries never move once the table is built, not even when the store moves, so
  // the thread may read them while the store goes on.
  const std::span<const OrderedTable::Entry> phrases(_rem_phrases.entries());
  if (phrases.size() < kPhrasesIndexedAside) {
    std::promise<std::shared_ptr<const PhraseIndex>> built;
    built.set_value(build_phrase_index(phrases));
    phrase_index_ = built.get_future().share();
  } else {
    phrase_index_ =
        std::async(std::launch::async, [phrases] { return build_phrase_index(phrases); }).share();
  }
  id_ = next_store_id.fetch_add(1, std::memory_order_relaxed);

  // Lowest priority first, so a higher layer overwrites.
  const std::pair<const OrderedTable*, WordLayer> layers[] = {
      {&english_to_vyrnak, WordLayer::lexicon},
      {&_common_words, WordLayer::common},
      {&_rem_words, WordLayer::remembered}};
  forward_.reserve(english_to_vyrnak.size() + _common_words.size() + _rem_words.size() +
                   ABSTRACT_WORDS.size());
  for (const auto& [table, layer] : layers)
    for (const auto& [key, value] : table->entries()) forward_[key] = {&value, false, layer};
  for (std::string_view word : ABSTRACT_WORDS) forward_[std::string(word)].is_abstract = true;

  // Highest priority first; emplace keeps what an earlier layer gave.
  reverse_.reserve(vyrnak_to_english.size() + rem_words_by_value_.size() +
                   common_words_by_value_.size());
  for (const auto& [roman, english] : vyrnak_to_english.entries())
    reverse_.emplace(roman, &english);
  for (const auto* layer : {&rem_words_by_value_, &common_words_by_value_})
    for (const auto& [low, english] : *layer) reverse_.emplace(low, &english);
}

namespace {

// Texts repeat their words, so each thread remembers the translations of the words it
// has seen, per store: an open-addressing table over compact entries whose texts lie
// side by side in one buffer, so that the words of a text stay in cache memory. It grows
// up to a bound and is emptied when full, so a text of ever new words costs bounded
// memory. An output that is the store's own value, as a remembered word's usually is, is
// kept by reference however long it is; any other is copied up to a length beyond which
// translating it again costs little beside writing it out.
constexpr std::size_t kMemoMostWords = 1 << 16;
constexpr std::size_t kMemoMostBytes = 8 << 20;
constexpr std::size_t kMemoFirstBuckets = 1 << 10;
constexpr std::size_t kMemoLongestToken = 32;
constexpr std::size_t kMemoLongestInline = 1024;
constexpr std::size_t kMemoLongestCopy = 64 << 10;

// Tokens are short: whole words compared, overlapping at the end, beat a call of memcmp.
inline bool same_bytes(const char* a, std::string_view b) {
  const auto word = [](const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const auto half = [](const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  const std::size_t n = b.size();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (word(a + i) != word(b.data() + i)) return false;
    return word(a + n - 8) == word(b.data() + n - 8);
  }
  if (n >= 4) return half(a) == half(b.data()) && half(a + n - 4) == half(b.data() + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

class ForwardMemo {
 public:
  // The slot of token, if any; `hash` is token_hash(token). The caller builds its view
  // straight into its own result: a copy through a temporary stalls on the stores that
  // made it.
  const auto* find(std::string_view token, std::uint64_t hash) const {
    const Slot* const slots = slots_.data();
    if (slots == nullptr) return slots;
    const std::uint32_t tag = tag_of(hash);
    for (std::size_t b = hash & mask_;; b = (b + 1) & mask_) {
      const Slot* const slot = slots + b;
      if (slot->tag == 0) return static_cast<const Slot*>(nullptr);
      if (slot->tag == tag && slot->token_size == token.size() &&
          same_bytes(token_of(*slot), token))
        return slot;
    }
  }

  // Remembers the translation of token, unless it is too long to keep. `value` is the
  // store's value that gave it, if any: it outlives the memo's use of it for this store.
  RuleStore::SharedWord add(std::string_view token, std::uint64_t hash,
                            WordTranslation& translation, bool stress_exempt,
                            const std::string* value) {
    const bool by_reference = translation.out.size() > kMemoLongestInline && value != nullptr &&
                              *value == translation.out;
    if (translation.out.size() > kMemoLongestCopy && !by_reference) {
      long_word_ = std::move(translation);
      return {long_word_.out, long_word_.is_abstract, long_word_.alpha_len, long_word_.eng_low,
              stress_exempt};
    }
    if (words_ >= kMemoMostWords || texts_.size() >= kMemoMostBytes) clear();
    if (2 * (words_ + 1) > slots_.size()) grow();
    Slot slot{};
    slot.tag = tag_of(hash);
    slot.token_size = static_cast<std::uint8_t>(token.size());
    slot.low_size = static_cast<std::uint8_t>(translation.eng_low.size());
    slot.alpha_len = static_cast<std::uint8_t>(translation.alpha_len);
    slot.is_abstract = translation.is_abstract;
    slot.stress_exempt = stress_exempt;
    slot.by_reference = by_reference;
    slot.at = static_cast<std::uint32_t>(texts_.size());
    texts_.append(token);
    if (by_reference) {
      slot.out_size = static_cast<std::uint32_t>(references_.size());
      references_.push_back(value);
    } else {
      slot.out_size = static_cast<std::uint32_t>(translation.out.size());
      texts_.append(translation.out);
    }
    texts_.append(translation.eng_low);
    place(hash, slot);
    ++words_;
    return view_of(slot);
  }

  void clear() {
    texts_.clear();
    references_.clear();
    words_ = 0;
    std::fill(slots_.begin(), slots_.end(), Slot{});
  }

  std::uint64_t store_id = 0;

 private:
  // One word in 16 bytes, so that the slots of a text's words fit in cache memory; the
  // token, its output and its lower-case form lie side by side at `at` of texts_, so a
  // lookup reads one slot and one place of texts_. An output kept by reference is not
  // there: out_size is then its place in references_.
  struct Slot {
    std::uint32_t tag;  // high half of the hash, never 0; 0 marks an empty slot
    std::uint8_t token_size;
    std::uint8_t low_size;   // a token of 32 bytes lower-cases to 96 at most
    std::uint8_t alpha_len;  // a token of 32 bytes has at most 32 code points
    bool is_abstract : 1;
    bool stress_exempt : 1;
    bool by_reference : 1;
    std::uint32_t at;
    std::uint32_t out_size;
  };
  static_assert(sizeof(Slot) == 16);

  static std::uint32_t tag_of(std::uint64_t hash) {
    return static_cast<std::uint32_t>(hash >> 32) | 1;
  }

  const char* token_of(const Slot& slot) const { return texts_.data() + slot.at; }

 public:
  RuleStore::SharedWord view_of(const Slot& slot) const {
    const char* const after_token = texts_.data() + slot.at + slot.token_size;
    if (slot.by_reference)
      return {*references_[slot.out_size], slot.is_abstract, slot.alpha_len,
              std::string_view(after_token, slot.low_size), slot.stress_exempt};
    const std::string_view out(after_token, slot.out_size);
    return {out, slot.is_abstract, slot.alpha_len,
            std::string_view(out.data() + out.size(), slot.low_size), slot.stress_exempt};
  }

 private:
  void place(std::uint64_t hash, const Slot& slot) {
    std::size_t b = hash & mask_;
    while (slots_[b].tag != 0) b = (b + 1) & mask_;
    slots_[b] = slot;
  }

  void grow() {
    const std::size_t size = std::max(kMemoFirstBuckets, 2 * slots_.size());
    std::vector<Slot> old(size, Slot{});
    old.swap(slots_);
    mask_ = size - 1;
    for (const Slot& slot : old)
      if (slot.tag != 0) place(token_hash(std::string_view(token_of(slot), slot.token_size)), slot);
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t words_ = 0;
  std::string texts_;
  std::vector<const std::string*> references_;  // outputs kept by reference, in the store
  WordTranslation long_word_;                   // the last translation too long to remember
};

ForwardMemo& this_thread_memo() {
  thread_local ForwardMemo memo;
  return memo;
}

}  // namespace

WordTranslation RuleStore::_translate_word_forward(std::string_view token) const {
  return translate_word_shared(token);
}

const WordTranslation& RuleStore::translate_word_shared(std::string_view token) const {
  thread_local WordTranslation copy;
  const SharedWord word = shared_word(token);
  copy.out.assign(word.out);
  copy.is_abstract = word.is_abstract;
  copy.alpha_len = word.alpha_len;
  copy.eng_low.assign(word.eng_low);
  return copy;
}

// Most words of a text are found in this thread's memo: that path stays short, with the
// rest out of its way.
RuleStore::SharedWord RuleStore::shared_word(std::string_view token) const {
  const ForwardMemo& memo = this_thread_memo();
  if (memo.store_id == id_ && token.size() - 1 < kMemoLongestToken &&
      SharedWordMemo::current() == nullptr) {
    if (const auto* slot = memo.find(token, token_hash(token))) return memo.view_of(*slot);
  }
  return shared_word_unseen(token);
}

[[gnu::noinline]] RuleStore::SharedWord RuleStore::shared_word_unseen(
    std::string_view token) const {
  ForwardMemo& memo = this_thread_memo();
  if (memo.store_id != id_) {
    memo.clear();
    memo.store_id = id_;
  }
  const std::uint64_t hash = token_hash(token);
  const bool memoised = token.size() <= kMemoLongestToken && !token.empty();
  // A rendering on many threads shares one table of what each has translated, read in
  // place: one copy of it in cache memory serves every thread. What does not fit goes to
  // this thread's own.
  SharedWordMemo* shared = memoised ? SharedWordMemo::current() : nullptr;
  if (shared != nullptr && shared->store() != this) shared = nullptr;
  const auto view = [](const SharedWordMemo::Entry& entry) {
    const WordTranslation& word = entry.translation;
    return SharedWord{word.out, word.is_abstract, word.alpha_len, word.eng_low,
                      entry.stress_exempt};
  };
  if (shared != nullptr) {
    if (const SharedWordMemo::Entry* entry = shared->find(token, hash)) return view(*entry);
  }
  if (memoised) {
    if (const auto* slot = memo.find(token, hash)) return memo.view_of(*slot);
  }
  const std::string* value = nullptr;
  WordTranslation translation = translate_word_uncached(token, nullptr, &value);
  const bool exempt =
      _rem_words.contains(translation.eng_low) || _common_words.contains(translation.eng_low);
  if (shared != nullptr && translation.out.size() <= kMemoLongestInline) {
    if (const SharedWordMemo::Entry* entry = shared->add(token, hash, translation, exempt, value))
      return view(*entry);
  }
  if (memoised) return memo.add(token, hash, translation, exempt, value);
  thread_local WordTranslation long_token;
  long_token = std::move(translation);
  return {long_token.out, long_token.is_abstract, long_token.alpha_len, long_token.eng_low, exempt};
}

WordTranslation RuleStore::translate_word_uncached(std::string_view token, WordOrigin* origin,
                                                   const std::string** value) const {
  WordTranslation result;
  result.eng_low = text::to_lower(token);
  result.alpha_len = text::code_point_count(token);
  const auto found = forward_.find(result.eng_low);
  const ForwardEntry entry = found == forward_.end() ? ForwardEntry{} : found->second;
  result.is_abstract = entry.is_abstract;
  if (value != nullptr) *value = entry.value;
  if (origin != nullptr) {
    origin->layer = entry.value != nullptr ? entry.layer : WordLayer::mutation;
    if (entry.value != nullptr) origin->key = result.eng_low;
  }
  result.out = entry.value != nullptr
                   ? _preserve_caps(token, *entry.value)
                   : _mutate_word(token, origin != nullptr ? &origin->steps : nullptr);
  return result;
}

WordTranslation RuleStore::_translate_word_forward(std::string_view token,
                                                   WordOrigin& origin) const {
  return translate_word_uncached(token, &origin);
}

WordOrigin RuleStore::_explain_word(std::string_view token) const {
  WordOrigin origin;
  translate_word_uncached(token, &origin);
  return origin;
}

std::string_view RuleStore::written_key(OverrideTable table, std::string_view lower) const {
  const auto& keys = written_keys_[static_cast<std::size_t>(table)];
  if (keys.empty()) return lower;
  const auto found = keys.find(lower);
  return found == keys.end() ? lower : std::string_view(found->second);
}

std::optional<std::string> RuleStore::_reverse_override_lookup(std::string_view low) const {
  if (const auto found = rem_words_by_value_.find(low); found != rem_words_by_value_.end())
    return found->second;
  if (const auto found = common_words_by_value_.find(low); found != common_words_by_value_.end())
    return found->second;
  return std::nullopt;
}

std::string RuleStore::_translate_word_reverse(std::string_view token) const {
  const auto found = reverse_.find(text::to_lower(token));
  if (found == reverse_.end()) return std::string(token);
  return _preserve_caps(token, *found->second);
}

std::string RuleStore::to_english(std::string_view text) const {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for_each_token(text, [&](const Token& token) {
    if (token.is_word)
      out.append(_translate_word_reverse(token.text));
    else
      out.append(token.text);
  });
  return out;
}

}  // namespace vyrnak
