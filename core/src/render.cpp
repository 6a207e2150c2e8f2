// Roman rendering of whole texts: remembered phrases behind placeholders,
// paragraphs, sentences, the binding of "and", the stress mark and the invocation
// drift. Every step writes into one output string in a single pass.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "parallel.h"
#include "phrase_search.h"
#include "render_sink.h"
#include "shared_word_memo.h"
#include "vyrnak/engine.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

constexpr std::size_t npos = std::string_view::npos;

constexpr std::uint8_t kWord = text::kAsciiWord, kLetter = text::kAsciiLetter,
                       kSpace = text::kAsciiSpace;
constexpr const auto& kAscii = text::ASCII_CLASSES;

// Word and letter class of the code point at i; moves i past it. The word sentinel
// of a placeholder is a word character that is no letter, like the digits it stands
// for; the mark sentinel decodes as U+FFFD, a symbol, like "§".
std::uint8_t classify(std::string_view s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    ++i;
    return kAscii[byte];
  }
  if (byte == phrase_search::WORD_SENTINEL) {
    ++i;
    return kWord;
  }
  const char32_t c = text::decode_next(s, i);
  if (!text::is_word_char(c)) return 0;
  return text::is_letter(c) ? kWord | kLetter : kWord;
}

bool space_at(std::string_view s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i]);
  if (byte < 0x80) {
    ++i;
    return kAscii[byte] & kSpace;
  }
  return text::is_whitespace(text::decode_next(s, i));
}

bool is_blank(std::string_view s) {
  for (std::size_t i = 0; i < s.size();)
    if (!space_at(s, i)) return false;
  return true;
}

bool has_ascii_letter(std::string_view s) {
  for (const char ch : s)
    if (text::is_ascii_letter(static_cast<unsigned char>(ch))) return true;
  return false;
}

bool is_sentence_end(char ch) { return ch == '.' || ch == '!' || ch == '?'; }

// The first ".", "!" or "?" at or after `from`, or the end: sixteen or eight bytes at a
// time, since sentences are long and this scan sees every byte.
std::size_t find_sentence_end(std::string_view s, std::size_t from) {
#if defined(__SSE2__)
  {
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i bang = _mm_set1_epi8('!');
    const __m128i question = _mm_set1_epi8('?');
    for (; from + 16 <= s.size(); from += 16) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + from));
      const __m128i ends =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, dot), _mm_cmpeq_epi8(bytes, bang)),
                       _mm_cmpeq_epi8(bytes, question));
      if (const int found = _mm_movemask_epi8(ends); found != 0)
        return from + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(found)));
    }
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  const auto has_byte = [](std::uint64_t word, unsigned char byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
  };
  std::size_t i = from;
  while (i + 8 <= s.size()) {
    std::uint64_t word;
    std::memcpy(&word, s.data() + i, sizeof word);
    if (has_byte(word, '.') | has_byte(word, '!') | has_byte(word, '?')) break;
    i += 8;
  }
  while (i < s.size() && !is_sentence_end(s[i])) ++i;
  return i;
}

// Calls visit(token, is_word) for each token: maximal runs of word characters and of
// other code points; a word token is made of letters only. Runs of ASCII go through the
// table alone, in a loop of their own: nearly every byte of a text is one.
template <typename Visit>
void each_token(std::string_view s, Visit&& visit) {
  const char* const data = s.data();
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const std::size_t start = i;
    const std::uint8_t first = classify(s, i);
    const std::uint8_t word_chars = first & kWord;
    std::uint8_t letters = first & kLetter;
    while (i < n) {
      if (word_chars != 0 && i + 8 <= n) {
        // Words are mostly ASCII letters: eight bytes are tested at once, up to the first
        // that is not one.
        const std::uint64_t others = text::not_ascii_letters(data + i);
        if (others == 0) {
          i += 8;
          continue;
        }
        i += static_cast<std::size_t>(std::countr_zero(others)) / 8;
      }
      const auto byte = static_cast<unsigned char>(data[i]);
      if (byte < 0x80) {
        const std::uint8_t cls = kAscii[byte];
        if ((cls & kWord) != word_chars) break;
        letters &= cls;
        ++i;
        continue;
      }
      std::size_t next = i;
      const std::uint8_t cls = classify(s, next);
      if ((cls & kWord) != word_chars) break;
      letters &= cls;
      i = next;
    }
    visit(std::string_view(data + start, i - start), word_chars != 0 && letters != 0);
  }
}

// Width in bytes of the drift-run character that ends at byte `end`: an ASCII
// letter, "'" or "’"; 0 for any other.
std::size_t run_char_ending_at(std::string_view s, std::size_t end) {
  const char last = s[end - 1];
  if (last == '\'' || text::is_ascii_letter(static_cast<unsigned char>(last))) return 1;
  if (end >= APOS.size() && s.substr(end - APOS.size(), APOS.size()) == APOS) return APOS.size();
  return 0;
}

struct DriftEdit {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string replacement;
};

// The block of letters that the invocation drift lengthens in a sentence, if any.
std::optional<DriftEdit> find_drift(const RuleStore& store, std::string_view s) {
  std::size_t i = s.size();
  while (i > 0) {
    std::size_t run_end = i;
    while (run_end > 0 && run_char_ending_at(s, run_end) == 0) --run_end;
    if (run_end == 0) return std::nullopt;
    std::size_t run_begin = run_end;
    while (run_begin > 0) {
      const std::size_t width = run_char_ending_at(s, run_begin);
      if (width == 0) break;
      run_begin -= width;
    }
    const std::string_view run = s.substr(run_begin, run_end - run_begin);
    const std::string normalized = _normalize_token_for_compare(run);
    if (!normalized.empty() && !store._protected_value_norm.contains(normalized)) {
      std::size_t first = npos;
      std::size_t last = 0;
      for (std::size_t k = 0; k < run.size(); ++k) {
        if (!text::is_ascii_letter(static_cast<unsigned char>(run[k]))) continue;
        if (first == npos) first = k;
        last = k;
      }
      // An apostrophe between two letters: the sentence keeps its words as they are.
      if (last - first + 1 != normalized.size()) return std::nullopt;
      DriftEdit edit;
      edit.begin = run_begin + first;
      edit.end = run_begin + last + 1;
      edit.replacement = _elongate_final_vowel(s.substr(edit.begin, edit.end - edit.begin));
      edit.replacement.append(INVOCATION_DOT);
      return edit;
    }
    i = run_begin;
  }
  return std::nullopt;
}

template <typename Sink>
void render_sentence_into(const RuleStore& store, std::string& out, std::string_view sentence,
                          Sink& sink) {
  bool bound = false;
  bool stressed = false;
  bool seen_content = false;  // an earlier output holds a non-whitespace character
  // Abstract flags of the last two tokens: the token two places back is the previous
  // run of word characters.
  bool abstract_one_back = false;
  bool abstract_two_back = false;

  // An "and" two places after an abstract word waits, with the separator behind it,
  // until the token two places after it is known.
  bool and_pending = false;
  std::string_view and_token;
  std::string and_out;
  std::string_view separator_after_and;
  bool separator_seen = false;

  const auto note_output = [&](std::string_view written) {
    if (!seen_content) seen_content = !is_blank(written);
  };
  const auto write_word = [&](std::string_view token, const RuleStore::SharedWord& word) {
    const std::size_t begin = out.size();
    bool stress = false;
    if (!stressed && seen_content && word.alpha_len >= 9 && !word.stress_exempt) {
      stressed = stress = true;
      out.append(ARCANE_STRESS);
    }
    out.append(word.out);
    sink.word(token, begin, out.size(), stress, false);
    note_output(word.out);
  };
  const auto flush_and = [&](bool bind) {
    const std::size_t begin = out.size();
    if (bind) {
      bound = true;
      out.append(ARCANE_BIND_L);
      out.append(and_out);
      out.append(ARCANE_BIND_R);
    } else {
      out.append(and_out);
    }
    sink.word(and_token, begin, out.size(), false, bind);
    note_output(and_out);
    if (separator_seen) {
      out.append(separator_after_and);
      sink.copied(separator_after_and, out.size() - separator_after_and.size(), out.size());
      note_output(separator_after_and);
    }
    and_pending = false;
    separator_seen = false;
  };

  each_token(sentence, [&](std::string_view token, bool is_word) {
    if (!is_word) {
      if (and_pending) {
        if (!separator_seen) {
          separator_after_and = token;
          separator_seen = true;
          abstract_two_back = abstract_one_back;
          abstract_one_back = false;
          return;
        }
        flush_and(false);
      }
      if (token.size() == 1)
        out.push_back(token.front());
      else
        out.append(token);
      sink.copied(token, out.size() - token.size(), out.size());
      note_output(token);
      abstract_two_back = abstract_one_back;
      abstract_one_back = false;
      return;
    }
    // Valid until the next translation on this thread, so it is used at once.
    const RuleStore::SharedWord word = sink.look_up(store, token);
    const bool abstract = word.is_abstract;
    if (and_pending) {
      if (!separator_seen) {
        separator_after_and = token;
        separator_seen = true;
        abstract_two_back = abstract_one_back;
        abstract_one_back = abstract;
        return;
      }
      flush_and(abstract);
    }
    if (!bound && abstract_two_back && word.eng_low == "and") {
      and_pending = true;
      and_token = token;
      and_out = word.out;
    } else {
      write_word(token, word);
    }
    abstract_two_back = abstract_one_back;
    abstract_one_back = abstract;
  });
  if (and_pending) flush_and(false);
}

// Where the last content sentence of a paragraph landed in the output.
struct OutSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Renders the sentences of a paragraph, or of a run of whole sentences of one, without
// the drift; gives the place of the last content sentence in out.
template <typename Sink>
std::optional<OutSpan> render_sentences_into(const RuleStore& store, std::string& out,
                                             std::string_view paragraph, Sink& sink) {
  if (paragraph.empty()) return std::nullopt;
  std::size_t content_begin = npos;
  std::size_t content_end = 0;
  std::size_t i = 0;
  for (;;) {
    std::size_t text_end = i;
    text_end = find_sentence_end(paragraph, text_end);
    std::size_t run_end = text_end;
    while (run_end < paragraph.size() && is_sentence_end(paragraph[run_end])) ++run_end;
    if (run_end > text_end) {
      while (run_end < paragraph.size()) {
        std::size_t next = run_end;
        if (!space_at(paragraph, next)) break;
        run_end = next;
      }
    }
    const std::string_view sentence = paragraph.substr(i, text_end - i);
    const std::string_view punctuation = paragraph.substr(text_end, run_end - text_end);
    const std::size_t start = out.size();
    if (is_blank(sentence)) {
      out.append(sentence);
      out.append(punctuation);
      sink.copied(paragraph.substr(i, run_end - i), start, out.size());
    } else {
      render_sentence_into(store, out, sentence, sink);
      out.append(punctuation);
      sink.copied(punctuation, out.size() - punctuation.size(), out.size());
      if (has_ascii_letter(std::string_view(out).substr(start))) {
        content_begin = start;
        content_end = out.size();
        sink.settled(start);
      }
    }
    if (text_end == paragraph.size()) break;
    i = run_end;
  }
  if (content_begin == npos) return std::nullopt;
  return OutSpan{content_begin, content_end};
}

// The invocation drift on the content sentence at `span` of out.
template <typename Sink>
void apply_drift_at(const RuleStore& store, std::string& out, OutSpan span, Sink& sink) {
  const std::string_view last_content(out.data() + span.begin, span.end - span.begin);
  if (auto edit = find_drift(store, last_content)) {
    out.replace(span.begin + edit->begin, edit->end - edit->begin, edit->replacement);
    sink.drift(span.begin + edit->begin, edit->end - edit->begin, edit->replacement.size());
  }
}

template <typename Sink>
void render_paragraph_into(const RuleStore& store, std::string& out, std::string_view paragraph,
                           Sink& sink) {
  if (const auto span = render_sentences_into(store, out, paragraph, sink))
    apply_drift_at(store, out, *span, sink);
}

// Calls paragraph(text, is_last) for each paragraph and line_feeds(run) for each
// paragraph break between them, in text order.
template <typename Paragraph, typename Break>
void each_paragraph(std::string_view text, Paragraph&& paragraph, Break&& line_feeds) {
  std::size_t paragraph_start = 0;
  std::size_t i = 0;
  while ((i = text.find('\n', i)) != npos) {
    std::size_t run_end = i;
    while (run_end < text.size() && text[run_end] == '\n') ++run_end;
    if (run_end - i >= 2) {
      paragraph(text.substr(paragraph_start, i - paragraph_start), false);
      line_feeds(text.substr(i, run_end - i));
      paragraph_start = run_end;
    }
    i = run_end;
  }
  paragraph(text.substr(paragraph_start), true);
}

template <typename Sink>
void render_paragraphs_into(const RuleStore& store, std::string& out, std::string_view text,
                            Sink& sink) {
  each_paragraph(
      text,
      [&](std::string_view paragraph, bool) {
        render_paragraph_into(store, out, paragraph, sink);
        sink.paragraph_end(out);
      },
      [&](std::string_view line_feeds) {
        out.append(line_feeds);
        sink.copied(line_feeds, out.size() - line_feeds.size(), out.size());
      });
}

// Roman text is rarely more than twice as long as its English. Pages of a large
// reservation that are never written cost no memory, while growing the string on
// the way would hold the old and the new buffer at once.
std::size_t output_reserve(std::string_view text) { return 2 * text.size() + 64; }

// The text as valid UTF-8, copied only when it is not. Besides keeping every
// decoder honest, this keeps the bytes of the internal placeholders out of any text
// that comes from outside.
class ValidText {
 public:
  // Checked on up to `jobs` threads.
  explicit ValidText(std::string_view text, unsigned jobs = 1) : view_(text) {
    if (text::first_invalid_utf8(text, jobs)) {
      owned_ = text::to_valid_utf8(text);
      view_ = owned_;
    }
  }
  // A text that its caller has already found valid.
  static ValidText trusted(std::string_view text) {
    ValidText valid;
    valid.view_ = text;
    return valid;
  }
  std::string_view view() const { return view_; }

 private:
  ValidText() = default;
  std::string owned_;
  std::string_view view_;
};

// One rendering step on its own, into a string of its own.
template <typename RenderInto>
std::string render_alone(const RuleStore& store, std::string_view input, RenderInto render_into) {
  const ValidText valid(input);
  std::string out;
  out.reserve(output_reserve(valid.view()));
  NoRenderSink sink;
  render_into(store, out, valid.view(), sink);
  return out;
}

// Large texts are cut into pieces that threads render side by side. A cut falls
// only where the rendering of one side cannot see the other: after a paragraph
// break, or after the punctuation run of a sentence. The stress mark and the binding
// of "and" look no further than their sentence, so nothing of them crosses a cut;
// the drift of a paragraph cut between sentences goes to the last content sentence
// of the whole paragraph, which is settled once every piece is rendered. The phrases
// are protected before the cut, so a placeholder never spans one.

// Below this size one thread renders the whole text: starting threads, each with a
// word memo of its own to fill, costs more than it saves (BM_PiecesOnThreads of
// bench/render_bench: about even at 1 MiB against a warm memo on one thread).
constexpr std::size_t kParallelFrom = 1024 * 1024;
// Several pieces per thread even out pieces of unequal cost.
constexpr std::size_t kPiecesPerJob = 4;
constexpr std::size_t kSmallestPiece = 256 * 1024;

struct Piece {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool open_start = false;  // begins after a sentence, inside a paragraph
  bool open_end = false;    // ends after a sentence, inside a paragraph
};

struct PieceOutput {
  std::string out;
  // The last content sentence of the first paragraph, when that paragraph began in an
  // earlier piece, and of the last one, when it goes on in a later piece; `through`
  // when both are one paragraph (then only `head` is set).
  std::optional<OutSpan> head;
  std::optional<OutSpan> tail;
  bool through = false;
  std::size_t placeholders = 0;
};

struct Cut {
  std::size_t at = npos;  // npos: no cut
  bool inside_paragraph = false;
};

// After the run of line feeds that begins at i.
Cut cut_after_line_feeds(std::string_view text, std::size_t i) {
  while (i < text.size() && text[i] == '\n') ++i;
  return i < text.size() ? Cut{i, false} : Cut{};
}

// After the punctuation run that begins at i, a ".", "!" or "?". Every such character
// belongs to a run that ends where it ends here, wherever the scan began.
Cut cut_after_punctuation(std::string_view text, std::size_t i) {
  while (i < text.size() && is_sentence_end(text[i])) ++i;
  while (i < text.size()) {
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n')
      return cut_after_line_feeds(text, i);
    std::size_t next = i;
    if (!space_at(text, next)) break;
    i = next;
  }
  return i < text.size() ? Cut{i, true} : Cut{};
}

// A paragraph break that begins in [from, to), or npos.
std::size_t find_break(std::string_view text, std::size_t from, std::size_t to) {
  to = std::min(to + 1, text.size());
  if (from >= to) return npos;
  const std::size_t at = text.substr(0, to).find("\n\n", from);
  return at;
}

// The first cut at or after `from`: a paragraph break within `reach` bytes, else the
// nearer of the next sentence end and the next paragraph break. Each search stops at
// what it finds, and the next one begins beyond, so choosing all cuts reads the text
// about once.
Cut next_cut(std::string_view text, std::size_t from, std::size_t reach) {
  if (const std::size_t at = find_break(text, from, from + reach); at != npos)
    return cut_after_line_feeds(text, at);
  for (std::size_t i = from; i < text.size(); ++i) {
    if (is_sentence_end(text[i])) return cut_after_punctuation(text, i);
    if (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n')
      return cut_after_line_feeds(text, i);
  }
  return Cut{};
}

std::vector<Piece> choose_pieces(std::string_view text, unsigned jobs, std::size_t piece_bytes) {
  std::vector<Piece> pieces;
  const std::size_t wanted =
      piece_bytes != 0
          ? std::max<std::size_t>(1, text.size() / piece_bytes)
          : std::max<std::size_t>(1, std::min<std::size_t>(std::size_t{jobs} * kPiecesPerJob,
                                                           text.size() / kSmallestPiece));
  const std::size_t size = text.size() / wanted;
  Piece piece;
  for (std::size_t k = 1; k < wanted; ++k) {
    const std::size_t from = std::max(k * size, piece.begin);
    const Cut cut = next_cut(text, from, size / 2);
    if (cut.at == npos) break;
    piece.end = cut.at;
    piece.open_end = cut.inside_paragraph;
    pieces.push_back(piece);
    piece = Piece{cut.at, 0, cut.inside_paragraph, false};
  }
  piece.end = text.size();
  pieces.push_back(piece);
  return pieces;
}

// placeholders: whether the text holds any; valid text alone never has their bytes.
void render_piece(const RuleStore& store, std::string_view text, const Piece& piece,
                  bool placeholders, PieceOutput& result) {
  result = PieceOutput{};  // a piece that ran out of memory is rendered again
  const std::string_view part = text.substr(piece.begin, piece.end - piece.begin);
  if (placeholders)
    result.placeholders = static_cast<std::size_t>(
        std::count(part.begin(), part.end(), static_cast<char>(phrase_search::MARK_SENTINEL)) / 2);
  std::string& out = result.out;
  out.reserve(output_reserve(part));
  NoRenderSink sink;
  bool first = true;
  each_paragraph(
      part,
      [&](std::string_view paragraph, bool last) {
        const bool open_head = first && piece.open_start;
        const bool open_tail = last && piece.open_end;
        first = false;
        if (!open_head && !open_tail) return render_paragraph_into(store, out, paragraph, sink);
        const auto span = render_sentences_into(store, out, paragraph, sink);
        (open_head ? result.head : result.tail) = span;
        result.through = open_head && open_tail;
      },
      [&](std::string_view line_feeds) { out.append(line_feeds); });
}

// Gives each paragraph that a cut divided its drift, on its last content sentence in
// whichever piece that lies.
void carry_drift(const RuleStore& store, const std::vector<Piece>& pieces,
                 std::vector<PieceOutput>& rendered) {
  struct Target {
    std::size_t piece;
    OutSpan span;
  };
  std::vector<Target> targets;
  std::optional<Target> pending;  // the last content sentence of the open paragraph so far
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const PieceOutput& piece = rendered[k];
    if (pieces[k].open_start) {
      if (piece.head) pending = Target{k, *piece.head};
      if (!piece.through) {
        if (pending) targets.push_back(*pending);
        pending.reset();
      }
    }
    if (pieces[k].open_end && !piece.through) {
      pending.reset();
      if (piece.tail) pending = Target{k, *piece.tail};
    }
  }
  // Later places first, so that an edit never moves one still to come.
  std::sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    return a.piece != b.piece ? a.piece < b.piece : a.span.begin > b.span.begin;
  });
  NoRenderSink sink;
  for (const Target& target : targets)
    apply_drift_at(store, rendered[target.piece].out, target.span, sink);
}

}  // namespace

void render_paragraphs_recorded(const RuleStore& store, std::string& out, std::string_view text,
                                RenderRecorder& recorder) {
  out.reserve(output_reserve(text));
  render_paragraphs_into(store, out, text, recorder);
}

std::string RuleStore::to_vyrnak(std::string_view input) const {
  const ValidText valid(input);
  const std::string_view text = valid.view();
  const PhraseIndex& index = phrase_index();

  phrase_search::SentinelText working = phrase_search::protect_with_sentinels(index, text);
  if (working.phrases.empty()) {
    std::string out;
    out.reserve(output_reserve(text));
    NoRenderSink sink;
    render_paragraphs_into(*this, out, text, sink);
    return out;
  }
  std::string rendered;
  rendered.reserve(output_reserve(working.text));
  NoRenderSink sink;
  render_paragraphs_into(*this, rendered, working.text, sink);
  std::string().swap(working.text);  // release it before the restored copy is made
  return phrase_search::restore_sentinels(index, rendered, working.phrases);
}

std::vector<std::string> RuleStore::to_vyrnak_pieces(std::string_view input, unsigned jobs,
                                                     std::size_t piece_bytes) const {
  return render_in_pieces(input, nullptr, jobs, piece_bytes);
}

std::vector<std::string> RuleStore::to_vyrnak_pieces(std::string&& input, unsigned jobs) const {
  return render_in_pieces(input, &input, jobs, 0);
}

std::vector<std::string> RuleStore::_to_vyrnak_pieces_of_valid(std::string&& valid_text,
                                                               unsigned jobs) const {
  return render_in_pieces(valid_text, &valid_text, jobs, 0, true);
}

std::vector<std::string> RuleStore::render_in_pieces(std::string_view input, std::string* owned,
                                                     unsigned jobs, std::size_t piece_bytes,
                                                     bool valid) const {
  jobs = parallel::resolve_jobs(jobs);
  std::vector<std::string> result;
  if (piece_bytes == 0 && input.size() < kParallelFrom) {
    result.push_back(to_vyrnak(input));
    return result;
  }
  const ValidText checked = valid ? ValidText::trusted(input) : ValidText(input, jobs);
  const PhraseIndex& index = phrase_index();
  phrase_search::SentinelText working =
      phrase_search::protect_with_sentinels(index, checked.view());
  const bool protected_any = !working.phrases.empty();
  // The input is needed no more once its phrases are behind placeholders.
  if (protected_any && owned != nullptr) std::string().swap(*owned);
  const std::string_view text = protected_any ? std::string_view(working.text) : checked.view();

  const std::vector<Piece> pieces = choose_pieces(text, jobs, piece_bytes);
  std::vector<PieceOutput> rendered(pieces.size());
  // The threads share the words each has translated.
  const std::unique_ptr<SharedWordMemo> shared =
      pieces.size() > 1 && jobs > 1 ? std::make_unique<SharedWordMemo>(*this, text.size(), jobs)
                                    : nullptr;
  parallel::run_tasks(pieces.size(), jobs, [&](std::size_t k) {
    const SharedWordMemoScope scope(shared.get());
    render_piece(*this, text, pieces[k], protected_any, rendered[k]);
  });
  carry_drift(*this, pieces, rendered);
  // Freed by the first task below, so that handing a large text back to the system
  // holds up no other work.
  const auto free_text = [&] {
    if (protected_any) {
      std::string().swap(working.text);
    } else if (owned != nullptr) {
      std::string().swap(*owned);
    }
  };

  std::vector<std::size_t> first_placeholder(pieces.size() + 1, 0);
  for (std::size_t k = 0; k < pieces.size(); ++k)
    first_placeholder[k + 1] = first_placeholder[k] + rendered[k].placeholders;
  if (first_placeholder.back() != working.phrases.size())
    throw std::logic_error("a protected phrase was lost in the rendering");
  result.resize(pieces.size());
  parallel::run_tasks(pieces.size(), jobs, [&](std::size_t k) {
    if (k == 0) free_text();
    if (!protected_any) {
      result[k] = std::move(rendered[k].out);
      return;
    }
    const std::span<const std::uint32_t> phrases(working.phrases.data() + first_placeholder[k],
                                                 rendered[k].placeholders);
    result[k] = phrase_search::restore_sentinels(index, rendered[k].out, phrases);
    std::string().swap(rendered[k].out);
  });
  return result;
}

ProtectedText RuleStore::_apply_remembered_phrases(std::string_view text) const {
  const ValidText valid(text);
  return phrase_search::protect_with_numbers(phrase_index(), valid.view());
}

std::string RuleStore::_render_paragraphs(std::string_view text) const {
  return render_alone(*this, text, render_paragraphs_into<NoRenderSink>);
}

std::string RuleStore::_render_paragraph(std::string_view paragraph) const {
  return render_alone(*this, paragraph, render_paragraph_into<NoRenderSink>);
}

std::string RuleStore::_render_sentence(std::string_view sentence) const {
  return render_alone(*this, sentence, render_sentence_into<NoRenderSink>);
}

std::optional<std::size_t> RuleStore::_last_content_sentence_index(
    const std::vector<std::string>& sentences) const {
  for (std::size_t k = sentences.size(); k > 0; --k)
    if (has_ascii_letter(sentences[k - 1])) return k - 1;
  return std::nullopt;
}

std::string RuleStore::_apply_invocation_drift(std::string_view sentence_with_punct) const {
  const ValidText valid(sentence_with_punct);
  std::string out(valid.view());
  if (auto edit = find_drift(*this, out))
    out.replace(edit->begin, edit->end - edit->begin, edit->replacement);
  return out;
}

}  // namespace vyrnak
