// The rule store: base tables, override layers, word translation both ways.
#include <atomic>
#include <string>
#include <string_view>
#include <utility>

#include "vyrnak/engine.h"
#include "vyrnak/text.h"

namespace vyrnak {

namespace {
std::atomic<std::uint64_t> next_store_id{1};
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

const std::string* OrderedTable::find(std::string_view key) const {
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

// Builds an override table from member `name` of a JSON object: lower-cased keys,
// string values only.
OrderedTable table_from_member(const Json& document, std::string_view name) {
  OrderedTable table;
  const Json* member = document.find(name);
  if (member == nullptr || !member->is_object()) return table;
  for (const JsonMember& entry : member->members()) {
    if (!entry.value.is_string()) continue;
    table.insert(text::to_lower(entry.key), entry.value.as_string());
  }
  return table;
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
                     std::string remembered, std::string common)
    : english_to_vyrnak(std::move(english_to_vyrnak_table)),
      vyrnak_to_english(std::move(vyrnak_to_english_table)),
      remembered_path(default_path(remembered, "remembered_words.json")),
      common_path(default_path(common, "common_words.json")) {
  _remembered = _load_json(remembered_path);
  if (!_remembered.is_object()) _remembered = Json::object();
  _common = _load_json(common_path);
  if (!_common.is_object()) _common = Json::object();

  _rem_phrases = table_from_member(_remembered, "phrases");
  _rem_words = table_from_member(_remembered, "words");
  _common_words = table_from_member(_common, "words");

  for (const OrderedTable* table : {&_rem_phrases, &_rem_words, &_common_words})
    for (const auto& entry : table->entries())
      _protected_value_norm.insert(_normalize_token_for_compare(entry.second));

  // The first entry in table order wins, as the linear walk would find it.
  for (const auto& [key, value] : _rem_words.entries())
    rem_words_by_value_.emplace(text::to_lower(value), key);
  for (const auto& [key, value] : _common_words.entries())
    common_words_by_value_.emplace(text::to_lower(value), key);

  phrase_index_ = build_phrase_index(_rem_phrases);
  id_ = next_store_id.fetch_add(1, std::memory_order_relaxed);

  // Lowest priority first, so a higher layer overwrites.
  const std::pair<const OrderedTable*, WordLayer> layers[] = {
      {&english_to_vyrnak, WordLayer::lexicon},
      {&_common_words, WordLayer::common},
      {&_rem_words, WordLayer::remembered}};
  for (const auto& [table, layer] : layers)
    for (const auto& [key, value] : table->entries()) forward_[key] = {&value, false, layer};
  for (std::string_view word : ABSTRACT_WORDS) forward_[std::string(word)].is_abstract = true;

  // Highest priority first; emplace keeps what an earlier layer gave.
  for (const auto& [roman, english] : vyrnak_to_english.entries())
    reverse_.emplace(roman, &english);
  for (const auto* layer : {&rem_words_by_value_, &common_words_by_value_})
    for (const auto& [low, english] : *layer) reverse_.emplace(low, &english);
}

namespace {

// Texts repeat their words, so each thread remembers the translations of the words it
// has seen lately, per store: a direct-mapped cache small enough to stay in cache memory.
constexpr std::size_t kMemoSlots = 1 << 15;
constexpr std::size_t kMemoLongestToken = 32;

// FNV-1a, inline: faster than the library's hash on the short tokens of a text.
inline std::size_t token_hash(std::string_view s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (const char ch : s) h = (h ^ static_cast<unsigned char>(ch)) * 0x100000001b3ull;
  return static_cast<std::size_t>(h ^ (h >> 29));
}

struct ForwardMemo {
  struct Slot {
    std::string token;
    WordTranslation translation;
  };
  std::uint64_t store_id = 0;
  std::vector<Slot> slots = std::vector<Slot>(kMemoSlots);
  WordTranslation uncached;  // the last translation of a token too long to remember
};

}  // namespace

WordTranslation RuleStore::_translate_word_forward(std::string_view token) const {
  return translate_word_shared(token);
}

const WordTranslation& RuleStore::translate_word_shared(std::string_view token) const {
  thread_local ForwardMemo memo;
  if (token.empty() || token.size() > kMemoLongestToken) {
    memo.uncached = translate_word_uncached(token);
    return memo.uncached;
  }
  if (memo.store_id != id_) {
    for (auto& slot : memo.slots) slot.token.clear();
    memo.store_id = id_;
  }
  auto& slot = memo.slots[token_hash(token) & (kMemoSlots - 1)];
  if (slot.token != token) {
    slot.translation = translate_word_uncached(token);
    slot.token.assign(token);
  }
  return slot.translation;
}

WordTranslation RuleStore::translate_word_uncached(std::string_view token,
                                                   WordOrigin* origin) const {
  WordTranslation result;
  result.eng_low = text::to_lower(token);
  result.alpha_len = text::code_point_count(token);
  const auto found = forward_.find(result.eng_low);
  const ForwardEntry entry = found == forward_.end() ? ForwardEntry{} : found->second;
  result.is_abstract = entry.is_abstract;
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
