// The rule store: base tables, override layers, word translation both ways.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <future>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "phrase_search.h"
#include "shared_word_memo.h"
#include "store_cache.h"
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

namespace {
std::uint32_t tag_of(std::size_t hash) {
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32);
}
}  // namespace

template <typename KeyAt>
OrderedTable::Slot& OrderedTable::slot_of(std::string_view key, std::size_t hash, KeyAt&& key_at) {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    Slot& slot = slots_[s];
    if (slot.place == 0 || (slot.tag == tag && key_at(slot.place - 1) == key)) return slot;
  }
}

void OrderedTable::grow_to(std::size_t entries) {
  std::size_t size = 16;
  while (size < 2 * entries) size *= 2;
  if (size <= slots_.size()) return;
  slots_.assign(size, Slot{});
  const std::size_t mask = size - 1;
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    const std::size_t hash = StringHash{}(entries_[k].first);
    std::size_t s = hash & mask;
    while (slots_[s].place != 0) s = (s + 1) & mask;
    slots_[s] = {static_cast<std::uint32_t>(k + 1), tag_of(hash)};
  }
}

void OrderedTable::insert(std::string key, std::string value) {
  grow_to(entries_.size() + 1);
  const auto key_at = [this](std::size_t k) -> std::string_view { return entries_[k].first; };
  Slot& slot = slot_of(key, StringHash{}(key), key_at);
  if (slot.place != 0) {
    entries_[slot.place - 1].second = std::move(value);
    return;
  }
  slot = {static_cast<std::uint32_t>(entries_.size() + 1), tag_of(StringHash{}(key))};
  entries_.emplace_back(std::move(key), std::move(value));
}

void OrderedTable::reserve(std::size_t entries) {
  entries_.reserve(entries);
  grow_to(entries);
}

const std::string* OrderedTable::find(std::string_view key) const {
  if (entries_.empty()) return nullptr;  // most override tables are: no hash to compute
  const std::size_t hash = StringHash{}(key);
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
    const Slot& slot = slots_[s];
    if (slot.place == 0) return nullptr;
    if (slot.tag == tag && entries_[slot.place - 1].first == key)
      return &entries_[slot.place - 1].second;
  }
}

TextSet::TextSet(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) insert(text);
}

void TextSet::reserve(std::size_t texts, std::size_t bytes) {
  bytes_.reserve(bytes);
  begins_.reserve(texts + 1);
  grow_to(texts);
}

std::size_t TextSet::slot_of(std::string_view text, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t s = hash & mask;; s = (s + 1) & mask)
    if (slots_[s] == 0 || text_at(slots_[s] - 1) == text) return s;
}

void TextSet::grow_to(std::size_t texts) {
  std::size_t size = 16;
  while (size < 2 * texts) size *= 2;
  if (size <= slots_.size()) return;
  slots_.assign(size, 0);
  for (std::size_t k = 0; k < this->size(); ++k)
    slots_[slot_of(text_at(k), StringHash{}(text_at(k)))] = static_cast<std::uint32_t>(k + 1);
}

void TextSet::insert(std::string_view text) {
  grow_to(size() + 1);
  const std::size_t s = slot_of(text, StringHash{}(text));
  if (slots_[s] != 0) return;
  bytes_.append(text);
  begins_.push_back(bytes_.size());
  slots_[s] = static_cast<std::uint32_t>(size());
}

bool TextSet::contains(std::string_view text) const {
  return !slots_.empty() && slots_[slot_of(text, StringHash{}(text))] != 0;
}

bool operator==(const TextSet& a, const TextSet& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k)
    if (!b.contains(a.text_at(k))) return false;
  return true;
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

namespace {
void normalize_token_for_compare_into(std::string_view text, std::string& out) {
  out.clear();
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (text::is_ascii_letter(c)) out.push_back(static_cast<char>(c | 0x20));
  }
}
}  // namespace

std::string _normalize_token_for_compare(std::string_view text) {
  std::string out;
  normalize_token_for_compare_into(text, out);
  return out;
}

namespace {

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

struct RuleStore::TableViews {
  const std::array<std::vector<store_cache::EntryView>, store_cache::kTables>* tables;
};

namespace {

store_cache::EntryView view_of(const TableEntry& entry) {
  return {entry.key, entry.lower, entry.value};
}

std::vector<store_cache::EntryView> views_of(const std::vector<TableEntry>& entries) {
  std::vector<store_cache::EntryView> views;
  views.reserve(entries.size());
  for (const TableEntry& entry : entries) views.push_back(view_of(entry));
  return views;
}

// Runs work on a thread of its own when there is much of it, else here and now.
template <typename Work>
std::future<void> run_aside(bool aside, Work&& work) {
  if (aside) return std::async(std::launch::async, std::forward<Work>(work));
  work();
  std::promise<void> done;
  done.set_value();
  return done.get_future();
}

OrderedTable table_of(const std::vector<store_cache::EntryView>& entries) {
  return OrderedTable::from_distinct(
      entries.size(),
      [&entries](std::size_t k) {
        return std::pair<std::string_view, std::string_view>(entries[k].lower, entries[k].value);
      },
      entries.size() >= kPhrasesIndexedAside);
}

}  // namespace

OrderedTable OrderedTable::from_distinct(
    std::size_t count,
    const std::function<std::pair<std::string_view, std::string_view>(std::size_t)>& entry_at,
    bool aside) {
  OrderedTable table;
  bool distinct = true;
  table.grow_to(count);
  std::future<void> indexed = run_aside(aside, [&] {
    const auto key_at = [&entry_at](std::size_t k) { return entry_at(k).first; };
    for (std::size_t k = 0; k < count && distinct; ++k) {
      const std::string_view key = entry_at(k).first;
      const std::size_t hash = StringHash{}(key);
      Slot& slot = table.slot_of(key, hash, key_at);
      distinct = slot.place == 0;
      slot = {static_cast<std::uint32_t>(k + 1), tag_of(hash)};
    }
  });
  table.entries_.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const auto [key, value] = entry_at(k);
    table.entries_.emplace_back(std::string(key), std::string(value));
  }
  indexed.get();
  if (distinct) return table;
  // Keys that repeat: one entry each, as insert makes it.
  OrderedTable inserted;
  inserted.reserve(count);
  for (auto& [key, value] : table.entries_) inserted.insert(std::move(key), std::move(value));
  return inserted;
}

RuleStore::RuleStore(OrderedTable english_to_vyrnak_table, OrderedTable vyrnak_to_english_table,
                     std::string remembered, std::string common, std::size_t max_file_bytes)
    : english_to_vyrnak(std::move(english_to_vyrnak_table)),
      vyrnak_to_english(std::move(vyrnak_to_english_table)),
      remembered_path(default_path(remembered, "remembered_words.json")),
      common_path(default_path(common, "common_words.json")) {
  load_files(max_file_bytes);
}

void RuleStore::load_files(std::size_t max_file_bytes) {
  auto remembered = store_cache::read_source(remembered_path, max_file_bytes);
  auto common = store_cache::read_source(common_path, max_file_bytes);
  const std::string cache = store_cache::cache_path(remembered_path, common_path);
  if (remembered.stamp.present || common.stamp.present) {
    if (auto loaded = store_cache::load(cache, remembered, common)) {
      auto shared = std::make_shared<const store_cache::Loaded>(std::move(*loaded));
      // The checksum and the index are checked while the tables are built from the cache's
      // bounds-checked views; the index is read only once they hold.
      std::shared_future<bool> verified =
          std::async(std::launch::async, [shared] { return store_cache::verify(*shared); }).share();
      // Let go of the mapping once the index is made from it.
      auto held = std::make_shared<std::shared_ptr<const store_cache::Loaded>>(shared);
      // A cache without the index (never written so, but not trusted either) has it built
      // from the table.
      const bool with_index = shared->index != nullptr;
      build_from(
          TableViews{&shared->tables},
          [held, verified, with_index](std::span<const OrderedTable::Entry> phrases) {
            const auto cache = std::exchange(*held, nullptr);
            if (!with_index) return build_phrase_index(phrases);
            return verified.get() && cache ? cache->phrase_index()
                                           : std::make_shared<const PhraseIndex>();
          },
          !with_index);
      if (verified.get()) {
        store_cache::count_load(true);
        return;
      }
      // A damaged cache: nothing that came of it stays.
      clear_derived();
    }
  }
  store_cache::count_load(false);
  // The readings stay whole until the cache is written from them.
  auto readings = std::make_shared<std::pair<FileCheck, FileCheck>>(
      remembered.bytes ? check_text(CheckedKind::remembered_words, *remembered.bytes) : FileCheck{},
      common.bytes ? check_text(CheckedKind::common_words, *common.bytes) : FileCheck{});
  remembered.bytes.reset();
  common.bytes.reset();
  auto views = std::make_shared<std::array<std::vector<store_cache::EntryView>, 3>>();
  *views = {views_of(readings->first.phrases), views_of(readings->first.words),
            views_of(readings->second.words)};
  build_from(
      TableViews{views.get()},
      [](std::span<const OrderedTable::Entry> phrases) { return build_phrase_index(phrases); },
      true);
  if (!store_cache::worth_caching(remembered, common, *views)) return;
  auto write = [readings, views, index = phrase_index_, cache, remembered = std::move(remembered),
                common = std::move(common)] {
    try {
      const std::shared_ptr<const PhraseIndex> built = index.get();
      store_cache::write_file(cache, store_cache::encode(remembered, common, *views, built.get()));
    } catch (...) {
      // Without a cache, the next start reads the JSON again.
    }
  };
  // A large cache is written aside once the phrase index is made, so the store is ready
  // before; a small one at once, so that nothing writes into the folder after the store is
  // made.
  if (views->at(0).size() + views->at(1).size() + views->at(2).size() < kPhrasesIndexedAside)
    write();
  else
    cache_write_ = std::make_shared<std::future<void>>(std::async(std::launch::async, write));
}

void RuleStore::clear_derived() {
  if (phrase_index_.valid()) phrase_index_.wait();
  phrase_index_ = {};
  _rem_phrases = {};
  _rem_words = {};
  _common_words = {};
  _protected_value_norm = {};
  for (auto& keys : written_keys_) keys = {};
  rem_words_by_value_ = {};
  common_words_by_value_ = {};
  forward_ = {};
  reverse_ = {};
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
  const std::array<std::vector<store_cache::EntryView>, 3> views = {
      views_of(remembered.phrases), views_of(remembered.words), views_of(common.words)};
  build_from(
      TableViews{&views},
      [](std::span<const OrderedTable::Entry> phrases) { return build_phrase_index(phrases); },
      true);
}

void RuleStore::build_from(const TableViews& views, IndexMaker make_index, bool index_needs_table) {
  const std::vector<store_cache::EntryView>& phrase_views = views.tables->at(0);
  const std::vector<store_cache::EntryView>& word_views = views.tables->at(1);
  const std::vector<store_cache::EntryView>& common_views = views.tables->at(2);
  const bool large =
      phrase_views.size() + word_views.size() + common_views.size() >= kPhrasesIndexedAside;
  const auto start_index = [&](std::span<const OrderedTable::Entry> phrases) {
    if (phrase_views.size() < kPhrasesIndexedAside) {
      std::promise<std::shared_ptr<const PhraseIndex>> built;
      built.set_value(make_index(phrases));
      phrase_index_ = built.get_future().share();
    } else {
      phrase_index_ = std::async(std::launch::async, [phrases, make_index] {
                        return make_index(phrases);
                      }).share();
    }
  };
  // An index that is given ready needs no table: it is made while the tables are.
  if (!index_needs_table) start_index({});

  // The entries never move once a table is built, not even when the store moves, so
  // the threads may read them while the store goes on.
  std::future<void> phrases_built =
      run_aside(large, [&] { _rem_phrases = table_of(phrase_views); });
  std::future<void> protected_built = run_aside(large, [&] {
    std::size_t texts = 0;
    std::size_t bytes = 0;
    for (const auto* table : {&phrase_views, &word_views, &common_views})
      for (const store_cache::EntryView& entry : *table) {
        ++texts;
        bytes += entry.value.size();
      }
    _protected_value_norm.reserve(texts, bytes);
    std::string normalized;
    for (const auto* table : {&phrase_views, &word_views, &common_views})
      for (const store_cache::EntryView& entry : *table) {
        normalize_token_for_compare_into(entry.value, normalized);
        _protected_value_norm.insert(normalized);
      }
  });

  const std::pair<OverrideTable, const std::vector<store_cache::EntryView>*> written[] = {
      {OverrideTable::phrases, &phrase_views},
      {OverrideTable::remembered_words, &word_views},
      {OverrideTable::common_words, &common_views}};
  for (const auto& [table, entries] : written)
    for (const store_cache::EntryView& entry : *entries)
      if (entry.key != entry.lower)
        written_keys_[static_cast<std::size_t>(table)].emplace(entry.lower, entry.key);
  _rem_words = table_of(word_views);
  _common_words = table_of(common_views);

  // The first entry in table order wins, as the linear walk would find it.
  for (const auto& [key, value] : _rem_words.entries())
    rem_words_by_value_.emplace(text::to_lower(value), key);
  for (const auto& [key, value] : _common_words.entries())
    common_words_by_value_.emplace(text::to_lower(value), key);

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

  phrases_built.get();
  protected_built.get();
  if (index_needs_table) start_index(std::span<const OrderedTable::Entry>(_rem_phrases.entries()));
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
          same_token_bytes(token_of(*slot), token))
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
    // Three quarters full at most: a smaller table keeps more of a text's words in cache
    // memory, and the few more probes mostly fall in the same cache line.
    if (4 * (words_ + 1) > 3 * slots_.size()) grow();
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
  if (token.size() - 1 < kMemoLongestToken) {
    if (const SharedWordMemo* shared = SharedWordMemo::current()) {
      if (shared->store() == this) {
        SharedWord word;
        if (shared->find(token, token_hash(token), word)) return word;
      }
    } else if (const ForwardMemo& memo = this_thread_memo(); memo.store_id == id_) {
      if (const auto* slot = memo.find(token, token_hash(token))) return memo.view_of(*slot);
    }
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
  SharedWord word;
  if (shared != nullptr && shared->find(token, hash, word)) return word;
  if (memoised) {
    if (const auto* slot = memo.find(token, hash)) return memo.view_of(*slot);
  }
  const std::string* value = nullptr;
  WordTranslation translation = translate_word_uncached(token, nullptr, &value);
  const bool exempt =
      _rem_words.contains(translation.eng_low) || _common_words.contains(translation.eng_low);
  if (shared != nullptr && translation.out.size() <= kMemoLongestInline &&
      shared->add(token, hash, translation, exempt, word))
    return word;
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
