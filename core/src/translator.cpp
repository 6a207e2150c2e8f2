#include "vyrnak/translator.h"

#include <atomic>
#include <memory>

#include <algorithm>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "parallel.h"
#include "vyrnak/lexicon.h"
#include "vyrnak/text.h"

namespace vyrnak {
namespace {

constexpr std::string_view ROMAN_HEADING = "[Vyrnak Roman]";
constexpr std::string_view GLYPHS_HEADING = "[Vyrnak Glyphs]";

// CR LF, then every remaining CR, becomes LF; the text only ever gets shorter.
void normalise_newlines_in_place(std::string& s) {
  std::size_t from = s.find('\r');
  if (from == std::string::npos) return;
  std::size_t to = from;
  while (from < s.size()) {
    const char ch = s[from++];
    if (ch == '\r') {
      s[to++] = '\n';
      if (from < s.size() && s[from] == '\n') ++from;
    } else {
      s[to++] = ch;
    }
  }
  s.resize(to);
}

// The text every operation works on: valid UTF-8 (ill-formed sequences become
// U+FFFD, so the core never sees bad bytes) with one line-break convention.
std::string prepare(std::string_view text) {
  std::string prepared = text::to_valid_utf8(text);
  normalise_newlines_in_place(prepared);
  return prepared;
}

std::string prepare(ValidUtf8 text) {
  std::string prepared = std::move(text).release();
  normalise_newlines_in_place(prepared);
  return prepared;
}

// U+16A0..U+16FF is E1 9A A0..BF and E1 9B 80..BF; E1 only ever leads a sequence.
bool holds_runic_block(std::string_view text) {
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  while ((at = static_cast<const char*>(std::memchr(at, '\xE1', end - at))) != nullptr) {
    if (end - at >= 3) {
      const auto second = static_cast<unsigned char>(at[1]);
      const auto third = static_cast<unsigned char>(at[2]);
      if ((second == 0x9A && third >= 0xA0 && third <= 0xBF) ||
          (second == 0x9B && third >= 0x80 && third <= 0xBF))
        return true;
    }
    ++at;
  }
  return false;
}

// The three operations below take the text already prepared. jobs 0: one thread for each
// hardware thread, for texts large enough to share out.
TranslationResult both_of(std::string normalised, const Options* options, unsigned jobs = 0) {
  std::vector<std::string> pieces =
      _store_handle()->to_vyrnak_pieces(std::string_view(normalised), jobs);
  if (pieces.size() == 1) {
    std::string glyphs = roman_to_runes_block(pieces.front(), options);
    return {std::move(pieces.front()), std::move(glyphs), std::move(normalised)};
  }
  // Each piece is copied, and its runes written, in its place in the two texts.
  std::vector<std::size_t> roman_at(pieces.size() + 1, 0);
  std::vector<std::size_t> glyphs_at(pieces.size() + 1, 0);
  std::vector<std::size_t> glyph_sizes(pieces.size());
  parallel::run_tasks(pieces.size(), jobs,
                      [&](std::size_t k) { glyph_sizes[k] = runes_size(pieces[k]); });
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    roman_at[k + 1] = roman_at[k] + pieces[k].size();
    glyphs_at[k + 1] = glyphs_at[k] + glyph_sizes[k];
  }
  TranslationResult result{std::string(roman_at.back(), '\0'), std::string(glyphs_at.back(), '\0'),
                           std::move(normalised)};
  parallel::run_tasks(pieces.size(), jobs, [&](std::size_t k) {
    std::copy(pieces[k].begin(), pieces[k].end(), result.roman.begin() + roman_at[k]);
    roman_to_runes_into(pieces[k], result.glyphs.data() + glyphs_at[k]);
    std::string().swap(pieces[k]);
  });
  return result;
}

// Roman text of this many bytes at most becomes runes in one go while the block is
// written, so the glyph text is never held whole.
constexpr std::size_t kGlyphChunk = 1 << 18;

// Writes the runes of the pieces to out, the first `limit` bytes of their joined text,
// a few chunks per thread at a time side by side.
void write_runes(const std::vector<std::string>& pieces, std::size_t limit, std::ostream& out,
                 unsigned jobs) {
  struct Chunk {
    std::size_t piece, begin, end;
  };
  std::vector<Chunk> chunks;
  for (std::size_t k = 0; k < pieces.size() && limit > 0; ++k) {
    const std::size_t size = std::min(pieces[k].size(), limit);
    limit -= size;
    for (std::size_t begin = 0; begin < size;) {
      std::size_t end = std::min(size, begin + kGlyphChunk);
      // A chunk ends before a byte that begins a code point.
      while (end < size && (static_cast<unsigned char>(pieces[k][end]) & 0xC0) == 0x80) ++end;
      chunks.push_back({k, begin, end});
      begin = end;
    }
  }
  // At most this many chunks' runes are held at once, however many threads there are.
  constexpr std::size_t kMostChunksAtOnce = 32;
  constexpr std::size_t kChunksPerThread = 2;
  jobs = parallel::resolve_jobs(jobs);
  const std::size_t slots = std::min<std::size_t>(
      {kChunksPerThread * jobs, kMostChunksAtOnce, std::max<std::size_t>(1, chunks.size())});
  // A rune takes three bytes for one; a chunk reaches past kGlyphChunk by at most three.
  constexpr std::size_t kSlotBytes = 3 * (kGlyphChunk + 3);
  std::vector<std::unique_ptr<char[]>> buffers(slots);
  std::vector<std::size_t> sizes(slots);
  // The pieces are kept until the end: the peak is reached as the rounds begin, and
  // freeing a piece on the way hands pages back to the system while every thread waits.
  for (std::size_t first = 0; first < chunks.size() && out; first += slots) {
    const std::size_t count = std::min(slots, chunks.size() - first);
    parallel::run_tasks(count, jobs, [&](std::size_t j) {
      const Chunk& chunk = chunks[first + j];
      const std::string_view roman =
          std::string_view(pieces[chunk.piece]).substr(chunk.begin, chunk.end - chunk.begin);
      if (!buffers[j]) buffers[j].reset(new char[kSlotBytes]);
      sizes[j] =
          static_cast<std::size_t>(roman_to_runes_into(roman, buffers[j].get()) - buffers[j].get());
    });
    for (std::size_t j = 0; j < count; ++j)
      out.write(buffers[j].get(), static_cast<std::streamsize>(sizes[j]));
  }
}

void write_pieces(const std::vector<std::string>& pieces, std::ostream& out) {
  for (const std::string& piece : pieces)
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

TranslationResult glyphs_of(std::string normalised) {
  std::string roman = runes_to_roman_block(normalised);
  std::string english = _store_handle()->to_english(roman);
  return {std::move(roman), std::move(normalised), std::move(english)};
}

// Lower-cased, never trimmed: " english" detects like any other text.
bool goes_the_glyph_way(std::string_view normalised, std::string_view mode) {
  const std::string chosen = mode.empty() ? "auto" : text::to_lower(text::to_valid_utf8(mode));
  if (chosen == "english") return false;
  if (chosen == "glyphs") return true;
  return holds_runic_block(normalised);
}

TranslationResult detect_of(std::string normalised, const Options* options, std::string_view mode) {
  if (goes_the_glyph_way(normalised, mode)) return glyphs_of(std::move(normalised));
  return both_of(std::move(normalised), options);
}

}  // namespace

namespace {

// Built on first use; the language makes the construction thread-safe. Each operation holds
// its own handle for as long as it runs (its threads included), so a store replaced meanwhile
// lives on until the last operation that uses it has returned.
std::atomic<std::shared_ptr<const RuleStore>>& store_slot() {
  static std::atomic<std::shared_ptr<const RuleStore>> slot(
      std::make_shared<const RuleStore>(VYRNAK_LEXICON, ENGLISH_RESTORE));
  return slot;
}

}  // namespace

std::shared_ptr<const RuleStore> _store_handle() { return store_slot().load(); }

const RuleStore& _store() { return *_store_handle(); }

void _replace_store(std::shared_ptr<const RuleStore> store) {
  if (store) store_slot().store(std::move(store));
}

void _reload_store() {
  const auto current = _store_handle();
  _replace_store(std::make_shared<const RuleStore>(VYRNAK_LEXICON, ENGLISH_RESTORE,
                                                   current->remembered_path, current->common_path));
}

std::string _normalise_newlines(std::string_view text) {
  std::string normalised(text);
  normalise_newlines_in_place(normalised);
  return normalised;
}

TranslationResult english_to_both(std::string_view text, const Options* options) {
  return both_of(prepare(text), options);
}

TranslationResult english_to_both(std::string_view text, const Options* options, unsigned jobs) {
  return both_of(prepare(text), options, jobs);
}

TranslationResult glyphs_to_english(std::string_view text, const Options* /*options*/) {
  return glyphs_of(prepare(text));
}

TranslationResult roman_to_english(std::string_view text, const Options* options) {
  std::string normalised = prepare(text);
  std::string english = _store_handle()->to_english(normalised);
  std::string glyphs = roman_to_runes_block(normalised, options);
  return {std::move(normalised), std::move(glyphs), std::move(english)};
}

std::string roman_to_english_text(std::string_view text) {
  return _store_handle()->to_english(prepare(text));
}

TranslationResult translate_to_vyrnak_with_chant(std::string_view text, const Options* options) {
  return english_to_both(text, options);
}

TranslationResult translate_to_vyrnak(std::string_view text, const Options* options) {
  return english_to_both(text, options);
}

TranslationResult detect_and_to_english(std::string_view text, const Options* options,
                                        std::string_view mode) {
  return detect_of(prepare(text), options, mode);
}

void explain_to_vyrnak_views(std::string_view text,
                             const std::function<void(const ExplainedSegmentView&)>& visit,
                             const Options* /*options*/) {
  // No glyph depends on the options (see roman_to_runes_block): the core fills them in,
  // a word's from its memo.
  // The text itself when it is prepared already: a copy would add its size to the peak.
  if (text.find('\r') == std::string_view::npos && !text::first_invalid_utf8(text))
    return _store_handle()->explain_views(text, visit, true);
  _store_handle()->explain_views(prepare(text), visit, true);
}

void explain_to_vyrnak_each(std::string_view text,
                            const std::function<void(ExplainedSegment&)>& visit,
                            const Options* /*options*/) {
  if (text.find('\r') == std::string_view::npos && !text::first_invalid_utf8(text))
    return _store_handle()->explain_each(text, visit, true);
  _store_handle()->explain_each(prepare(text), visit, true);
}

std::vector<ExplainedSegment> explain_to_vyrnak(std::string_view text, const Options* options) {
  std::vector<ExplainedSegment> segments;
  // English prose gives about one segment for every three bytes; room that is never
  // used costs no memory, while growing would move every segment.
  segments.reserve(text.size() / 3 + 1);
  explain_to_vyrnak_each(
      text, [&segments](ExplainedSegment& segment) { segments.push_back(std::move(segment)); },
      options);
  return segments;
}

std::variant<ValidUtf8, std::size_t> ValidUtf8::check(std::string text, unsigned jobs) {
  if (const auto bad = text::first_invalid_utf8(text, jobs)) return *bad;
  return ValidUtf8(std::move(text));
}

std::variant<ValidUtf8, std::size_t> ValidUtf8::check(std::string text) {
  if (const auto bad = text::first_invalid_utf8(text)) return *bad;
  return ValidUtf8(std::move(text));
}

TranslationResult english_to_both(ValidUtf8 text, const Options* options) {
  return both_of(prepare(std::move(text)), options);
}

TranslationResult english_to_both(ValidUtf8 text, const Options* options, unsigned jobs) {
  return both_of(prepare(std::move(text)), options, jobs);
}

TranslationResult translate_to_vyrnak(ValidUtf8 text, const Options* options) {
  return english_to_both(std::move(text), options);
}

TranslationResult detect_and_to_english(ValidUtf8 text, const Options* options,
                                        std::string_view mode) {
  return detect_of(prepare(std::move(text)), options, mode);
}

std::string detect_and_to_english_text(ValidUtf8 text, std::string_view mode) {
  std::string normalised = prepare(std::move(text));
  // The English way gives the normalised text itself as its english field.
  if (!goes_the_glyph_way(normalised, mode)) return normalised;
  std::string roman = runes_to_roman_block(normalised);
  std::string().swap(normalised);
  return _store_handle()->to_english(roman);
}

std::string roman_to_english_text(ValidUtf8 text) {
  return _store_handle()->to_english(prepare(std::move(text)));
}

OutputBlockPieces output_block_pieces(const TranslationResult& result) {
  OutputBlockPieces pieces;
  const auto add = [&pieces](std::string_view piece) { pieces.parts[pieces.count++] = piece; };
  if (!result.roman.empty()) {
    add(ROMAN_HEADING);
    add("\n");
    add(result.roman);
  }
  if (!result.glyphs.empty()) {
    if (pieces.count != 0) add("\n\n");
    add(GLYPHS_HEADING);
    add("\n");
    add(result.glyphs);
  }
  // Whitespace goes from the end of the joined text only: a block with a section begins
  // with its heading, and a heading ends in "]", so the trim never reaches past it.
  while (pieces.count != 0) {
    std::string_view& last = pieces.parts[pieces.count - 1];
    const std::string_view kept = text::trim(last);
    if (!kept.empty()) {
      last = last.substr(0, static_cast<std::size_t>(kept.data() + kept.size() - last.data()));
      break;
    }
    --pieces.count;
  }
  add("\n");
  return pieces;
}

std::string output_block(const TranslationResult& result) {
  const OutputBlockPieces pieces = output_block_pieces(result);
  std::size_t size = 0;
  for (const std::string_view piece : pieces.view()) size += piece.size();
  std::string block;
  block.reserve(size);
  for (const std::string_view piece : pieces.view()) block.append(piece);
  return block;
}

void write_output_block(const TranslationResult& result, std::ostream& out) {
  const OutputBlockPieces pieces = output_block_pieces(result);
  for (const std::string_view piece : pieces.view())
    out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
}

void write_english_to_both_block(ValidUtf8 text, std::ostream& out, unsigned jobs) {
  std::vector<std::string> roman =
      _store_handle()->_to_vyrnak_pieces_of_valid(prepare(std::move(text)), jobs);
  // The glyph text ends where the Roman text does once its whitespace is trimmed: runes
  // take the place of letters only, and no letter is whitespace.
  std::size_t size = 0;
  std::size_t kept = 0;
  for (const std::string& piece : roman) {
    if (const std::string_view trimmed = text::trim(piece); !trimmed.empty())
      kept = size + static_cast<std::size_t>(trimmed.data() + trimmed.size() - piece.data());
    size += piece.size();
  }
  if (size == 0) {
    out.write("\n", 1);
    return;
  }
  out << ROMAN_HEADING << '\n';
  write_pieces(roman, out);
  out << "\n\n" << GLYPHS_HEADING;
  if (kept > 0) {
    out << '\n';
    write_runes(roman, kept, out, jobs);
  }
  out << '\n';
}

void write_glyphs(ValidUtf8 text, std::ostream& out, unsigned jobs) {
  std::vector<std::string> roman =
      _store_handle()->_to_vyrnak_pieces_of_valid(prepare(std::move(text)), jobs);
  write_runes(roman, std::numeric_limits<std::size_t>::max(), out, jobs);
}

void translate_main(std::istream& in, std::ostream& out) {
  std::string input;
  char buffer[1 << 16];
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
    input.append(buffer, static_cast<std::size_t>(in.gcount()));
  write_output_block(english_to_both(input), out);
}

}  // namespace vyrnak
