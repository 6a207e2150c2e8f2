#include "phrase_search.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "vyrnak/text.h"

namespace vyrnak {
namespace {

// Trie nodes, and so phrase ranks, stay below 2^31.
constexpr std::size_t kMostTrieNodes = std::numeric_limits<std::int32_t>::max();

bool is_word_char(char32_t c) {
  if (c < 0x80)
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
  return text::is_word_char(c);
}

char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    ++i;
    return byte;
  }
  return text::decode_next(s, i);
}

// Set of covered byte positions: a bit per byte with summary levels above it, so
// that "first covered position at or after p" costs a few word operations.
class CoverSet {
 public:
  static constexpr std::size_t npos = std::numeric_limits<std::size_t>::max();

  explicit CoverSet(std::size_t size) {
    std::size_t bits = std::max<std::size_t>(size, 1);
    do {
      levels_.emplace_back((bits + 63) / 64, 0);
      bits = levels_.back().size();
    } while (bits > 1);
  }

  bool test(std::size_t pos) const { return (levels_[0][pos >> 6] >> (pos & 63)) & 1; }

  // Marks [begin, end), begin < end.
  void set_range(std::size_t begin, std::size_t end) {
    for (auto& level : levels_) {
      const std::size_t last = end - 1;
      for (std::size_t w = begin >> 6; w <= (last >> 6); ++w) {
        const std::size_t lo = w == (begin >> 6) ? (begin & 63) : 0;
        const std::size_t hi = w == (last >> 6) ? (last & 63) : 63;
        const std::uint64_t mask =
            (hi == 63 ? ~std::uint64_t{0} : ((std::uint64_t{1} << (hi + 1)) - 1)) &
            (~std::uint64_t{0} << lo);
        level[w] |= mask;
      }
      begin >>= 6;
      end = (last >> 6) + 1;
    }
  }

  std::size_t next_set(std::size_t from) const { return next_set_at(0, from); }

 private:
  std::size_t next_set_at(std::size_t depth, std::size_t from) const {
    const auto& bits = levels_[depth];
    std::size_t w = from >> 6;
    if (w >= bits.size()) return npos;
    const std::uint64_t word = bits[w] & (~std::uint64_t{0} << (from & 63));
    if (word != 0) return (w << 6) | static_cast<std::size_t>(std::countr_zero(word));
    if (depth + 1 == levels_.size()) return npos;  // the top level is one word
    const std::size_t next_word = next_set_at(depth + 1, w + 1);
    if (next_word == npos) return npos;
    return (next_word << 6) | static_cast<std::size_t>(std::countr_zero(bits[next_word]));
  }

  std::vector<std::vector<std::uint64_t>> levels_;
};

// A phrase occurrence by code point positions: it ends before code point `end` and
// starts `length` code points earlier, the length of its phrase.
template <typename Offset>
struct Occurrence {
  Offset end;
  std::uint32_t rank;
};

// Places the placeholders: phrases in priority order, each left to right, taking
// every occurrence that overlaps no earlier placeholder and keeps a word boundary at
// both ends, where a placeholder's "§" is no word character. Gives the placed
// occurrences in order of issue.
//
// One pass of the automaton finds, for each end position, the longest key ending
// there with a word boundary at both ends in the text as given (placeholders never
// create a boundary that the text lacked). Replaying them by (rank, position) then
// follows the phrase order; an occurrence that fails moves on to the next shorter key
// ending at the same place. A failed occurrence never succeeds later, as placeholders
// only ever take away, so the keys ending at one place are walked once at most, and
// no end position is waiting twice.
template <typename Offset>
std::vector<Occurrence<Offset>> place_phrases(const PhraseIndex& index, std::string_view text) {
  std::vector<std::uint64_t> word;  // a bit per code point: a word character
  const auto is_word_at = [&word](std::size_t p) { return (word[p >> 6] >> (p & 63)) & 1; };
  // A boundary before code point s, the start of the text counting as non-word.
  const auto boundary_before = [&](std::size_t s) {
    return (s > 0 && is_word_at(s - 1)) != is_word_at(s);
  };
  const auto length_of = [&index](std::uint32_t rank) { return index.phrases[rank].length; };

  std::vector<Occurrence<Offset>> queue;
  std::size_t p = 0;
  std::uint32_t state = 0;
  bool previous_word = false;
  for (std::size_t i = 0;;) {
    const bool at_end = i >= text.size();
    char32_t c = 0;
    bool is_word = false;  // the end of the text counts as a non-word character
    if (!at_end) {
      c = next_code_point(text, i);
      is_word = is_word_char(c);
    }
    if (p > 0 && is_word != previous_word) {
      std::uint32_t node = index.phrase_at[state] >= 0 ? state : index.dict[state];
      for (; node != 0; node = index.dict[node]) {
        const auto rank = static_cast<std::uint32_t>(index.phrase_at[node]);
        if (boundary_before(p - length_of(rank))) {
          queue.push_back({static_cast<Offset>(p), rank});
          break;
        }
      }
    }
    if (at_end) break;
    if ((p & 63) == 0) word.push_back(0);
    if (is_word) word.back() |= std::uint64_t{1} << (p & 63);
    ++p;
    state = index.step(state, phrase_search::fold(c));
    previous_word = is_word;
  }
  if (queue.empty()) return queue;

  const std::size_t code_points = p;
  CoverSet cover(code_points);
  const auto acceptable = [&](std::size_t s, std::size_t e) {
    if (cover.next_set(s) < e) return false;
    if (s > 0 && cover.test(s - 1) && !is_word_at(s)) return false;
    if (e < code_points && cover.test(e) && !is_word_at(e - 1)) return false;
    return true;
  };
  const auto earlier = [](const Occurrence<Offset>& a, const Occurrence<Offset>& b) {
    return a.rank != b.rank ? a.rank < b.rank : a.end < b.end;
  };
  const auto later = [&earlier](const Occurrence<Offset>& a, const Occurrence<Offset>& b) {
    return earlier(b, a);
  };
  // The first occurrences in order, and a heap for those that moved on to a shorter
  // key. An end position yields at most one placeholder, and only after its first
  // occurrence was taken from `queue`, so the placed ones fit into its front.
  std::sort(queue.begin(), queue.end(), earlier);
  std::vector<Occurrence<Offset>> moved;
  std::size_t taken = 0;
  std::size_t placed = 0;
  while (taken < queue.size() || !moved.empty()) {
    Occurrence<Offset> next;
    if (moved.empty() || (taken < queue.size() && earlier(queue[taken], moved.front()))) {
      next = queue[taken++];
    } else {
      std::pop_heap(moved.begin(), moved.end(), later);
      next = moved.back();
      moved.pop_back();
    }
    const std::size_t e = next.end;
    if (cover.test(e - 1)) continue;  // every occurrence ending here overlaps it
    if (acceptable(e - length_of(next.rank), e)) {
      cover.set_range(e - length_of(next.rank), e);
      queue[placed++] = next;
      continue;
    }
    for (std::uint32_t node = index.dict[index.terminal[next.rank]]; node != 0;
         node = index.dict[node]) {
      const auto rank = static_cast<std::uint32_t>(index.phrase_at[node]);
      const std::size_t s = e - length_of(rank);
      if (boundary_before(s) && acceptable(s, e)) {
        moved.push_back({next.end, rank});
        std::push_heap(moved.begin(), moved.end(), later);
        break;
      }
    }
  }
  std::vector<std::uint64_t>().swap(word);
  queue.resize(placed);
  queue.shrink_to_fit();
  return queue;
}

// Calls visit(occurrence, begin_byte, end_byte) for occurrences sorted by position.
template <typename Offset, typename Visit>
void visit_in_text_order(const PhraseIndex& index, std::string_view text,
                         const std::vector<Occurrence<Offset>>& sorted, Visit&& visit) {
  std::size_t p = 0;
  std::size_t i = 0;
  const auto advance_to = [&](std::size_t target) {
    for (; p < target; ++p) {
      ++i;
      while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
  };
  for (const Occurrence<Offset>& occurrence : sorted) {
    advance_to(occurrence.end - index.phrases[occurrence.rank].length);
    const std::size_t begin = i;
    advance_to(occurrence.end);
    visit(occurrence, begin, i);
  }
}

template <typename Offset>
phrase_search::SentinelText sentinels_for(const PhraseIndex& index, std::string_view text,
                                          std::vector<phrase_search::PhraseSpan>* spans) {
  std::vector<Occurrence<Offset>> placed = place_phrases<Offset>(index, text);
  if (placed.empty()) return {};
  std::sort(placed.begin(), placed.end(),
            [](const Occurrence<Offset>& a, const Occurrence<Offset>& b) { return a.end < b.end; });
  phrase_search::SentinelText result;
  result.phrases.reserve(placed.size());
  result.text.reserve(text.size() + placed.size() * phrase_search::SENTINEL.size());
  std::size_t copied = 0;
  visit_in_text_order(
      index, text, placed,
      [&](const Occurrence<Offset>& occurrence, std::size_t begin, std::size_t end) {
        result.text.append(text.substr(copied, begin - copied));
        result.text.append(phrase_search::SENTINEL);
        result.phrases.push_back(occurrence.rank);
        if (spans != nullptr) spans->push_back({begin, end});
        copied = end;
      });
  result.text.append(text.substr(copied));
  return result;
}

template <typename Offset>
ProtectedText numbered_for(const PhraseIndex& index, std::string_view text) {
  const std::vector<Occurrence<Offset>> placed = place_phrases<Offset>(index, text);
  ProtectedText result;
  for (std::size_t k = 0; k < placed.size(); ++k) {
    result.protected_.emplace_back("\u00A7\u00A7" + std::to_string(k) + "\u00A7\u00A7",
                                   index.phrases[placed[k].rank].value);
  }
  std::vector<std::size_t> order(placed.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(),
            [&placed](std::size_t a, std::size_t b) { return placed[a].end < placed[b].end; });
  std::vector<Occurrence<Offset>> sorted;
  for (const std::size_t k : order) sorted.push_back(placed[k]);
  std::size_t copied = 0;
  std::size_t next = 0;
  visit_in_text_order(index, text, sorted,
                      [&](const Occurrence<Offset>&, std::size_t begin, std::size_t end) {
                        result.text.append(text.substr(copied, begin - copied));
                        result.text.append(result.protected_[order[next++]].first);
                        copied = end;
                      });
  result.text.append(text.substr(copied));
  return result;
}

bool fits_32_bits(std::string_view text) {
  return text.size() < std::numeric_limits<std::uint32_t>::max();
}

}  // namespace

std::uint32_t PhraseIndex::child(std::uint32_t node, char32_t folded) const {
  if (node == 0 && folded < 0x80) return root_ascii[folded];
  const auto first = edge_label.begin() + edge_begin[node];
  const auto last = edge_label.begin() + edge_begin[node + 1];
  const auto found = std::lower_bound(first, last, folded);
  if (found == last || *found != folded) return 0;
  return edge_target[static_cast<std::size_t>(found - edge_label.begin())];
}

std::uint32_t PhraseIndex::step(std::uint32_t node, char32_t folded) const {
  for (;;) {
    if (const std::uint32_t next = child(node, folded); next != 0) return next;
    if (node == 0) return 0;
    node = fail[node];
  }
}

std::shared_ptr<const PhraseIndex> build_phrase_index(const OrderedTable& table) {
  return build_phrase_index(std::span<const OrderedTable::Entry>(table.entries()));
}

std::shared_ptr<const PhraseIndex> build_phrase_index(std::span<const OrderedTable::Entry> table) {
  auto index = std::make_shared<PhraseIndex>();
  auto arrays = std::make_shared<PhraseIndex::Arrays>();
  PhraseIndex::Arrays& own = *arrays;

  // The folded keys side by side in one buffer, in priority order: longest first, file
  // order among keys of equal length.
  struct Key {
    std::size_t at;
    std::uint32_t length;
    const std::string* value;
    std::size_t entry;
  };
  std::vector<Key> keys;
  std::vector<char32_t> chars;
  for (std::size_t entry = 0; entry < table.size(); ++entry) {
    const auto& [key, value] = table[entry];
    // An empty key would match at every boundary without end; it protects nothing.
    if (key.empty()) continue;
    const std::size_t at = chars.size();
    for (std::size_t i = 0; i < key.size();)
      chars.push_back(phrase_search::fold(next_code_point(key, i)));
    keys.push_back({at, static_cast<std::uint32_t>(chars.size() - at), &value, entry});
  }
  std::stable_sort(keys.begin(), keys.end(),
                   [](const Key& a, const Key& b) { return a.length > b.length; });
  // Trie nodes stay below 2^31; there are never more than the keys have code points.
  std::size_t total = 1;
  std::size_t kept = 0;
  while (kept < keys.size() && total + keys[kept].length <= kMostTrieNodes)
    total += keys[kept++].length;
  keys.resize(kept);
  for (const Key& key : keys) index->phrases.push_back({*key.value, key.length, key.entry});
  own.terminal.assign(keys.size(), 0);

  // The trie, built breadth first, so that nodes are numbered level by level and each
  // node's edges are made together, in label order: every level sorts the keys that
  // pass through each node by their next code point, which costs time in proportion to
  // the keys' code points (a hash table of edges that outgrows the caches does not).
  // Two keys that fold alike keep the first one's rank: the later one can never be
  // accepted where the earlier one was tried before it.
  std::vector<std::int32_t> phrase_at{-1};
  std::vector<std::uint32_t> edge_begin{0};
  struct Through {
    std::uint32_t rank;
    char32_t next;       // the key's code point after this node
    std::size_t at;      // where the key's code points after `next` begin in `chars`
    std::uint32_t left;  // how many follow `next`
  };
  std::vector<Through> through;  // keys by node, the nodes of a level in order
  std::vector<Through> deeper;
  std::vector<std::size_t> group_begin;  // where each node's keys begin in `through`
  for (std::uint32_t rank = 0; rank < keys.size(); ++rank)
    through.push_back({rank, chars[keys[rank].at], keys[rank].at + 1, keys[rank].length - 1});
  group_begin = {0, through.size()};
  std::uint32_t first_node = 0;
  for (std::uint32_t depth = 0; !through.empty(); ++depth) {
    deeper.clear();
    std::vector<std::size_t> next_begin{0};
    const std::size_t groups = group_begin.size() - 1;
    for (std::size_t g = 0; g < groups; ++g) {
      const std::uint32_t node = first_node + static_cast<std::uint32_t>(g);
      auto begin = through.begin() + static_cast<std::ptrdiff_t>(group_begin[g]);
      auto end = through.begin() + static_cast<std::ptrdiff_t>(group_begin[g + 1]);
      // A group holds its keys in rank order, and keeps it among equal code points, so
      // a terminal takes its first rank.
      std::sort(begin, end, [](const Through& a, const Through& b) {
        return a.next != b.next ? a.next < b.next : a.rank < b.rank;
      });
      for (auto it = begin; it != end;) {
        const char32_t label = it->next;
        const auto child = static_cast<std::uint32_t>(phrase_at.size());
        phrase_at.push_back(-1);
        own.edge_label.push_back(label);
        own.edge_target.push_back(child);
        if (node == 0 && label < 0x80) index->root_ascii[label] = child;
        for (; it != end && it->next == label; ++it) {
          // The code points of the keys lie far apart: ask for them early.
          if (through.end() - it > 32) __builtin_prefetch(chars.data() + it[32].at);
          if (it->left == 0) {
            if (phrase_at[child] < 0) phrase_at[child] = static_cast<std::int32_t>(it->rank);
            own.terminal[it->rank] = child;
          } else {
            deeper.push_back({it->rank, chars[it->at], it->at + 1, it->left - 1});
          }
        }
        next_begin.push_back(deeper.size());
      }
      edge_begin.push_back(static_cast<std::uint32_t>(own.edge_label.size()));
    }
    first_node += static_cast<std::uint32_t>(groups);
    // Nodes of this level without keys below them have no group in the next.
    std::swap(through, deeper);
    group_begin = std::move(next_begin);
  }
  const std::size_t nodes = phrase_at.size();
  edge_begin.resize(nodes + 1, static_cast<std::uint32_t>(own.edge_label.size()));
  own.edge_begin = std::move(edge_begin);
  own.phrase_at = std::move(phrase_at);
  keys = {};
  chars = {};

  // Fail and dictionary links, breadth first; step() reads the links made so far.
  own.fail.assign(nodes, 0);
  own.dict.assign(nodes, 0);
  index->own(std::move(arrays));
  std::vector<std::uint32_t> queue;
  queue.reserve(nodes);
  queue.push_back(0);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    const std::uint32_t u = queue[head];
    for (std::uint32_t e = index->edge_begin[u]; e < index->edge_begin[u + 1]; ++e) {
      const std::uint32_t v = index->edge_target[e];
      const std::uint32_t f = u == 0 ? 0 : index->step(index->fail[u], index->edge_label[e]);
      own.fail[v] = f;
      own.dict[v] = own.phrase_at[f] >= 0 ? f : own.dict[f];
      queue.push_back(v);
    }
  }
  return index;
}

void PhraseIndex::own(std::shared_ptr<Arrays> arrays) {
  terminal = arrays->terminal;
  edge_begin = arrays->edge_begin;
  edge_label = arrays->edge_label;
  edge_target = arrays->edge_target;
  fail = arrays->fail;
  dict = arrays->dict;
  phrase_at = arrays->phrase_at;
  storage = std::move(arrays);
}

namespace phrase_search {

char32_t fold(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') ? c - 32 : c;
  return text::simple_upper(text::simple_lower(c));
}

SentinelText protect_with_sentinels(const PhraseIndex& index, std::string_view text,
                                    std::vector<PhraseSpan>* spans) {
  if (index.empty()) return {};
  return fits_32_bits(text) ? sentinels_for<std::uint32_t>(index, text, spans)
                            : sentinels_for<std::uint64_t>(index, text, spans);
}

ProtectedText protect_with_numbers(const PhraseIndex& index, std::string_view text) {
  if (index.empty()) return {std::string(text), {}};
  return fits_32_bits(text) ? numbered_for<std::uint32_t>(index, text)
                            : numbered_for<std::uint64_t>(index, text);
}

std::string restore_sentinels(const PhraseIndex& index, std::string_view rendered,
                              std::span<const std::uint32_t> phrases) {
  std::size_t size = rendered.size();
  for (const std::uint32_t rank : phrases)
    size = size - SENTINEL.size() + index.phrases[rank].value.size();
  std::string out;
  out.reserve(size);
  std::size_t next = 0;
  std::size_t copied = 0;
  for (;;) {
    const std::size_t at = rendered.find(static_cast<char>(MARK_SENTINEL), copied);
    if (at == std::string_view::npos) break;
    // The rendering copies every placeholder whole, and nothing else writes these bytes.
    if (rendered.substr(at, SENTINEL.size()) != SENTINEL || next == phrases.size())
      throw std::logic_error("a protected phrase was lost in the rendering");
    out.append(rendered.substr(copied, at - copied));
    out.append(index.phrases[phrases[next++]].value);
    copied = at + SENTINEL.size();
  }
  if (next != phrases.size())
    throw std::logic_error("a protected phrase was lost in the rendering");
  out.append(rendered.substr(copied));
  return out;
}

}  // namespace phrase_search
}  // namespace vyrnak
