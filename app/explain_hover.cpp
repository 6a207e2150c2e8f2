#include "explain_hover.h"

#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>

#include "busy_action.h"
#include "main_window.h"
#include "readable_colours.h"
#include "vyrnak/runedata.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

// Longest English or Roman text a tooltip shows before it is cut with "…".
constexpr int kMostShown = 200;

// Printable and not too long: control characters other than the line feed become
// U+FFFD, and a long text is cut.
QString shown(const std::string& text) {
  QString out = QString::fromStdString(text);
  for (QChar& ch : out)
    if (ch.category() == QChar::Other_Control && ch != QLatin1Char('\n')) ch = QChar(0xFFFD);
  if (out.size() > kMostShown) out = out.left(kMostShown) + QChar(0x2026);
  return out;
}

QString step_in_words(std::string_view step) {
  if (step == "reverse") return QStringLiteral("reversed");
  if (step == "reorder 1") return QStringLiteral("reordered");
  if (step == "reorder 2") return QStringLiteral("reordered again");
  if (step == "half rotation") return QStringLiteral("halves swapped");
  if (step == "vowel drift") return QStringLiteral("vowels shifted");
  if (step == "digraph marks") return QStringLiteral("letter pairs split by an apostrophe");
  if (step == "apostrophe") return QStringLiteral("apostrophe added");
  if (step == "apostrophes trimmed") return QStringLiteral("extra apostrophes removed");
  return QString::fromUtf8(step.data(), static_cast<qsizetype>(step.size()));
}

// UTF-16 length of UTF-8 text, as document positions count.
int utf16_length(std::string_view text) {
  int units = 0;
  for (const char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte & 0xC0) != 0x80) ++units;  // a code point starts here
    if (byte >= 0xF0) ++units;           // beyond the BMP: a surrogate pair
  }
  return units;
}

}  // namespace

QString hover_text(const ExplainedSegment& segment, const QString& remembered_file,
                   const QString& common_file) {
  QString source;
  switch (segment.source) {
    case SegmentSource::phrase:
      source = QStringLiteral("remembered phrase (%1)").arg(remembered_file);
      break;
    case SegmentSource::remembered:
      source = QStringLiteral("remembered word (%1)").arg(remembered_file);
      break;
    case SegmentSource::common: source = QStringLiteral("common word (%1)").arg(common_file); break;
    case SegmentSource::lexicon: source = QStringLiteral("base lexicon"); break;
    case SegmentSource::mutation: {
      QStringList steps;
      for (const std::string_view step : segment.steps) steps << step_in_words(step);
      source = steps.isEmpty() ? QStringLiteral("an unknown word, kept as it is")
                               : QStringLiteral("made from the unknown word: ") +
                                     steps.join(QStringLiteral(", "));
      break;
    }
    case SegmentSource::text: source = QStringLiteral("copied text"); break;
  }
  QString text = shown(segment.english) + QStringLiteral(" → ") + shown(segment.roman) +
                 QStringLiteral(" · ") + source;
  QStringList marks;
  if (segment.marks.stress) marks << QStringLiteral("stress mark");
  if (segment.marks.bind) marks << QStringLiteral("binding marks");
  if (segment.marks.drift) marks << QStringLiteral("invocation drift");
  if (!marks.isEmpty()) text += QStringLiteral(" · ") + marks.join(QStringLiteral(", "));
  if (segment.back != segment.english)
    text += QStringLiteral(" · comes back as: ") + shown(segment.back);
  return text;
}

namespace {

// An explanation given up half way: the action it was for is gone.
struct Stopped {};

// The English as the action translated it, from the Input box's raw text: its line breaks
// as line feeds, without those at its end, prepared as the facade prepares it.
std::string english_of(const QString& raw) {
  std::string text = raw.toStdString();
  constexpr std::string_view kBreak = "\u2029";
  std::size_t kept = 0;
  for (std::size_t at = 0;;) {
    const std::size_t found = text.find(kBreak, at);
    const std::size_t end = found == std::string::npos ? text.size() : found;
    if (kept != at) std::copy(text.begin() + at, text.begin() + end, text.begin() + kept);
    kept += end - at;
    if (found == std::string::npos) break;
    text[kept++] = '\n';
    at = found + kBreak.size();
  }
  text.resize(kept);
  text = strip_trailing_line_feeds(text);
  if (text.find('\r') != std::string::npos) text = _normalise_newlines(text);
  return text;
}

// Positions in the three texts, UTF-16 units from the start of each.
struct Places {
  int english = 0;
  int roman = 0;
  int glyphs = 0;
};

// Explains text into words, the places counted on from `at`; gives where they end, and
// with roman and glyphs given, the two texts too.
template <typename Entry, typename Words>
Places explain_into(const RuleStore& store, std::string_view text, Places at, Words& words,
                    const std::atomic<bool>* stop, std::string* roman = nullptr,
                    std::string* glyphs = nullptr) {
  store.explain_each(text, [&](ExplainedSegment& segment) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) throw Stopped{};
    roman_to_runes_into(segment.glyphs, segment.roman, nullptr);
    const Places end{at.english + utf16_length(segment.english),
                     at.roman + utf16_length(segment.roman),
                     at.glyphs + utf16_length(segment.glyphs)};
    if (roman != nullptr) roman->append(segment.roman);
    if (glyphs != nullptr) glyphs->append(segment.glyphs);
    if (segment.source != SegmentSource::text && end.roman > at.roman) {
      words.entries.push_back(Entry{at.roman, end.roman, at.glyphs, end.glyphs, at.english,
                                    end.english,
                                    static_cast<std::uint32_t>(words.segments.size())});
      words.segments.push_back(std::move(segment));
    }
    at = end;
  });
  return at;
}

// Longest paragraph explained for a hover; a longer one waits for the whole explanation.
constexpr std::size_t kLongestParagraph = std::size_t{128} << 10;

}  // namespace

// A whole explanation being made on a thread. Its result is handed over whole once done.
struct ExplainHover::Job {
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable finished;
  bool done = false;  // under mutex, as the result
  std::optional<Whole> whole;
};

struct ExplainHover::Paragraph {
  ExplainedParagraph bytes;  // in the English text
  Places begin;              // its start: in the Input's document, and within both layers
  Places line_feed_after;    // the first line feed after it, within both layers (or -1)
};

struct ExplainHover::Demand {
  std::string english;
  std::vector<Paragraph> paragraphs;
  std::vector<int> roman_begins, glyph_begins;  // of the paragraphs, within the layers
  Sections sections;
  // The paragraphs explained so far; none where the box does not show what it gives.
  std::unordered_map<std::size_t, std::optional<Words>> explained;
};

ExplainHover::ExplainHover(QPlainTextEdit* input, QPlainTextEdit* output, QObject* parent)
    : QObject(parent), input_(input), output_(output) {
  output_->viewport()->setMouseTracking(true);
  output_->viewport()->installEventFilter(this);
  output_->installEventFilter(this);  // the focus
  connect(output_, &QPlainTextEdit::cursorPositionChanged, this, &ExplainHover::follow_caret);
  // Any change of either box ends the explanation, its marks included.
  connect(input_, &QPlainTextEdit::textChanged, this, &ExplainHover::clear);
  connect(output_, &QPlainTextEdit::textChanged, this, &ExplainHover::clear);
}

ExplainHover::~ExplainHover() { stop_job(); }

void ExplainHover::clear() {
  if (marked_) report(QString());
  unmark();
  stop_job();
  pending_.reset();
  whole_.reset();
  demand_.reset();
  demand_mapped_ = false;
  captured_ = false;
  ++generation_;
  store_.reset();
  input_text_.clear();
  shown_.clear();
}

void ExplainHover::explain(Layout layout) {
  clear();
  pending_ = layout;
  layout_ = layout;
  // The texts are read once the action has returned to the event loop, unless a hover
  // or question comes first: reading megabytes would lengthen the action.
  QTimer::singleShot(0, this, [this, generation = generation_] {
    if (generation == generation_) capture();
  });
}

void ExplainHover::capture() {
  if (!pending_ || captured_) return;
  captured_ = true;
  store_ = _store_handle();  // the one the action used, unless replaced since
  remembered_file_ = QFileInfo(QString::fromStdString(store_->remembered_path)).fileName();
  common_file_ = QFileInfo(QString::fromStdString(store_->common_path)).fileName();
  // Raw: a line break is a paragraph separator; the thread and the hover read it as such.
  input_text_ = input_->document()->toRawText();
  shown_ = output_->document()->toRawText();
  if (making_ != Making::ahead) return;
  try {
    start_job();
  } catch (const std::system_error&) {
    job_.reset();  // no thread: made when first needed
  }
}

void ExplainHover::start_job() {
  job_ = std::make_shared<Job>();
  // The thread has its own handles on what it reads; it tells this object through its
  // event queue, which drops the call if this object is gone first.
  worker_ = std::thread(
      [this, job = job_, store = store_, input = input_text_, shown = shown_, layout = layout_] {
        std::optional<Whole> whole;
        try {
          whole = make_whole(*store, input, shown, layout, &job->stop);
        } catch (...) {
          // stopped, or no explanation: no hover, as when one fails here
        }
        {
          const std::lock_guard lock(job->mutex);
          job->whole = std::move(whole);
          job->done = true;
        }
        job->finished.notify_all();
        QMetaObject::invokeMethod(
            this,
            [this, job] {
              if (job == job_) take_job();  // else a later action's or a cleared one's
            },
            Qt::QueuedConnection);
      });
}

void ExplainHover::stop_job() {
  if (job_) job_->stop = true;
  if (worker_.joinable()) worker_.join();
  job_.reset();
}

void ExplainHover::take_job() {
  std::optional<Whole> whole;
  {
    std::unique_lock lock(job_->mutex);
    job_->finished.wait(lock, [this] { return job_->done; });
    whole = std::move(job_->whole);
  }
  stop_job();
  adopt(std::move(whole));
}

void ExplainHover::adopt(std::optional<Whole> whole) {
  pending_.reset();
  demand_.reset();
  if (!whole) {
    clear();
    return;  // no explanation, no hover; the translation itself stands
  }
  whole_ = std::move(whole);
}

bool ExplainHover::active() {
  capture();
  if (pending_) {
    const BusyPointer busy;  // a text of megabytes takes a moment
    if (job_) {
      take_job();
    } else {
      std::optional<Whole> whole;
      try {
        whole = make_whole(*store_, input_text_, shown_, *pending_, nullptr);
      } catch (const std::exception&) {
      }
      adopt(std::move(whole));
    }
  }
  return has_words();
}

std::optional<ExplainHover::Whole> ExplainHover::make_whole(const RuleStore& store,
                                                            const QString& input,
                                                            const QString& shown, Layout layout,
                                                            const std::atomic<bool>* stop) {
  // Only the words and phrases are kept, with their places in the English text and within
  // the Roman and the glyph text.
  Whole whole;
  TranslationResult result;
  const Places end = explain_into<Entry>(store, english_of(input), Places{}, whole.words, stop,
                                         &result.roman, &result.glyphs);
  // The places of the two layers in what the box shows, from the very block the action
  // builds.
  int roman_start = -1;
  int glyph_start = 0;
  std::string shown_text;
  if (layout == Layout::both) {
    int at = 0;
    const OutputBlockPieces pieces = output_block_pieces(result);
    for (const std::string_view piece : pieces.view()) {
      if (!result.roman.empty() && piece.data() == result.roman.data()) roman_start = at;
      if (!result.glyphs.empty() && piece.data() == result.glyphs.data()) glyph_start = at;
      at += utf16_length(piece);
      shown_text.append(piece);
    }
  } else {
    shown_text = std::move(result.glyphs);
  }
  if (stop != nullptr && stop->load()) return std::nullopt;
  // Nothing to say about text the box does not hold as this explanation gives it.
  QString held = shown;
  held.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  if (QString::fromStdString(shown_text) != held) return std::nullopt;
  whole.sections.roman =
      roman_start < 0 ? Span{-1, -1} : Span{roman_start, roman_start + end.roman};
  whole.sections.glyphs = {glyph_start, glyph_start + end.glyphs};
  return whole;
}

std::unique_ptr<ExplainHover::Demand> ExplainHover::map_paragraphs(const RuleStore& store,
                                                                   const QString& input,
                                                                   const QString& shown,
                                                                   Layout layout) {
  auto demand = std::make_unique<Demand>();
  demand->english = english_of(input);
  const std::optional<std::vector<ExplainedParagraph>> paragraphs =
      store.explained_paragraphs(demand->english);
  if (!paragraphs) return nullptr;
  const std::size_t line_feeds =
      paragraphs->back().line_feeds_before + paragraphs->back().line_feeds;
  // The Roman text's line feeds are the English text's outside phrases, and so are the
  // glyph text's: each paragraph starts after the one that ends the break before it.
  // Both: "[Vyrnak Roman]", LF, Roman, LF, LF, "[Vyrnak Glyphs]", LF, glyphs, trimmed, LF.
  // The box's raw text has a paragraph separator for each line break.
  const auto line_feeds_from = [&shown](int from) {
    std::vector<int> found;
    for (int at = from; (at = static_cast<int>(shown.indexOf(QChar::ParagraphSeparator, at))) >= 0;
         ++at)
      found.push_back(at);
    return found;
  };
  std::vector<int> roman_feeds;  // within the Roman text, and one for its end
  std::vector<int> glyph_feeds;  // within the glyph text, as far as the box holds it
  Sections& sections = demand->sections;
  if (layout == Layout::both) {
    const QString roman_heading = QStringLiteral("[Vyrnak Roman]\u2029");
    const QString glyph_heading = QStringLiteral("\u2029\u2029[Vyrnak Glyphs]\u2029");
    if (!shown.startsWith(roman_heading) || !shown.endsWith(QChar::ParagraphSeparator))
      return nullptr;
    const std::vector<int> feeds = line_feeds_from(static_cast<int>(roman_heading.size()));
    if (feeds.size() < line_feeds + 3) return nullptr;
    const int roman_end = feeds[line_feeds];
    if (QStringView(shown).mid(roman_end, glyph_heading.size()) != glyph_heading) return nullptr;
    sections.roman = {static_cast<int>(roman_heading.size()), roman_end};
    sections.glyphs = {roman_end + static_cast<int>(glyph_heading.size()),
                       static_cast<int>(shown.size()) - 1};
    roman_feeds.assign(feeds.begin(), feeds.begin() + static_cast<std::ptrdiff_t>(line_feeds));
    for (std::size_t k = line_feeds + 3; k < feeds.size() && feeds[k] < sections.glyphs.end; ++k)
      glyph_feeds.push_back(feeds[k]);
  } else {
    glyph_feeds = line_feeds_from(0);
    if (glyph_feeds.size() != line_feeds) return nullptr;
    sections.glyphs = {0, static_cast<int>(shown.size())};
  }
  // Places within the layers; a paragraph that the trimmed glyph text does not reach
  // begins at its end.
  const auto after_feed = [](const std::vector<int>& feeds, std::size_t count, int start, int end) {
    if (count == 0) return 0;
    return (count <= feeds.size() ? feeds[count - 1] + 1 : end) - start;
  };
  const auto feed_at = [](const std::vector<int>& feeds, std::size_t index, int start, int end) {
    if (index < feeds.size()) return feeds[index] - start;
    return end - start;  // the end of the layer, as far as the box holds it
  };
  int input_at = 0;
  std::size_t english_at = 0;
  for (const ExplainedParagraph& bytes : *paragraphs) {
    input_at += utf16_length(
        std::string_view(demand->english).substr(english_at, bytes.begin - english_at));
    english_at = bytes.begin;
    const std::size_t before = bytes.line_feeds_before;
    const std::size_t after = before + bytes.line_feeds;
    Paragraph paragraph{bytes, {}, {}};
    paragraph.begin.english = input_at;
    paragraph.begin.roman =
        layout == Layout::both
            ? after_feed(roman_feeds, before, sections.roman.begin, sections.roman.end)
            : 0;
    paragraph.begin.glyphs =
        after_feed(glyph_feeds, before, sections.glyphs.begin, sections.glyphs.end);
    paragraph.line_feed_after.roman =
        layout == Layout::both
            ? feed_at(roman_feeds, after, sections.roman.begin, sections.roman.end)
            : -1;
    paragraph.line_feed_after.glyphs =
        feed_at(glyph_feeds, after, sections.glyphs.begin, sections.glyphs.end);
    demand->roman_begins.push_back(paragraph.begin.roman);
    demand->glyph_begins.push_back(paragraph.begin.glyphs);
    demand->paragraphs.push_back(paragraph);
  }
  return demand;
}

std::optional<std::optional<ExplainHover::Hit>> ExplainHover::paragraph_hit_at(int position) {
  capture();
  if (!pending_) return std::nullopt;
  if (!demand_mapped_) {
    demand_mapped_ = true;
    try {
      demand_ = map_paragraphs(*store_, input_text_, shown_, layout_);
    } catch (const std::exception&) {
      demand_.reset();
    }
  }
  if (!demand_) return std::nullopt;
  const Sections& sections = demand_->sections;
  const bool in_roman = position >= sections.roman.begin && position < sections.roman.end;
  const bool in_glyphs = position >= sections.glyphs.begin && position < sections.glyphs.end;
  if (!in_roman && !in_glyphs) return std::optional<Hit>();
  // The last paragraph that begins at or before the position, in its layer.
  const std::vector<int>& begins = in_roman ? demand_->roman_begins : demand_->glyph_begins;
  const int offset = position - (in_roman ? sections.roman.begin : sections.glyphs.begin);
  const auto found = std::upper_bound(begins.begin(), begins.end(), offset);
  if (found == begins.begin()) return std::optional<Hit>();
  const auto index = static_cast<std::size_t>(found - begins.begin() - 1);
  auto [place, made] = demand_->explained.try_emplace(index);
  if (made) {
    const Paragraph& paragraph = demand_->paragraphs[index];
    const ExplainedParagraph& bytes = paragraph.bytes;
    if (bytes.end - bytes.begin > kLongestParagraph) return std::nullopt;
    Words words;
    std::string roman, glyphs;
    try {
      const Places end = explain_into<Entry>(
          *store_, std::string_view(demand_->english).substr(bytes.begin, bytes.end - bytes.begin),
          paragraph.begin, words, nullptr, &roman, &glyphs);
      // Only what the box shows in the paragraph's place, up to the line feed after it;
      // the glyph text below the Roman is trimmed of whitespace at its end.
      const auto holds = [this](const Span& section, int begin, int end, int line_feed,
                                const std::string& text, bool trimmed) {
        QString expected = QString::fromStdString(text);
        // Its own line breaks, as the box's raw text holds them; one that was such a
        // separator already would read as a line feed in the box.
        if (expected.contains(QChar::ParagraphSeparator)) return false;
        expected.replace(QLatin1Char('\n'), QChar::ParagraphSeparator);
        const int length = section.end - section.begin;
        if (end != line_feed && (!trimmed || line_feed != length || end < line_feed ||
                                 !QStringView(expected).mid(line_feed - begin).trimmed().isEmpty()))
          return false;
        const int held = std::min(end, length) - begin;
        return held >= 0 && QStringView(shown_).mid(section.begin + begin, held) ==
                                QStringView(expected).left(held);
      };
      const bool both = layout_ == Layout::both;
      if ((!both || holds(sections.roman, paragraph.begin.roman, end.roman,
                          paragraph.line_feed_after.roman, roman, false)) &&
          holds(sections.glyphs, paragraph.begin.glyphs, end.glyphs,
                paragraph.line_feed_after.glyphs, glyphs, both))
        place->second = std::move(words);
    } catch (const std::exception&) {
    }
  }
  if (!place->second) return std::nullopt;
  return look_up(*place->second, sections, position);
}

std::optional<ExplainHover::Hit> ExplainHover::hit_at(int position) {
  if (making_ == Making::ahead) {
    if (std::optional<std::optional<Hit>> known = paragraph_hit_at(position)) return *known;
  }
  if (!active()) return std::nullopt;
  return look_up(whole_->words, whole_->sections, position);
}

std::optional<ExplainHover::Hit> ExplainHover::look_up(const Words& words, const Sections& sections,
                                                       int position) const {
  const bool in_roman = position >= sections.roman.begin && position < sections.roman.end;
  const bool in_glyphs = position >= sections.glyphs.begin && position < sections.glyphs.end;
  if (!in_roman && !in_glyphs) return std::nullopt;
  const int roman_start = sections.roman.begin;
  const int glyph_start = sections.glyphs.begin;
  const int offset = position - (in_roman ? roman_start : glyph_start);
  // The last entry that begins at or before the position, in the layer it falls in.
  const auto found = std::upper_bound(
      words.entries.begin(), words.entries.end(), offset, [in_roman](int at, const Entry& entry) {
        return at < (in_roman ? entry.roman_begin : entry.glyph_begin);
      });
  if (found == words.entries.begin()) return std::nullopt;
  const Entry& entry = *(found - 1);
  const Span roman{roman_start + entry.roman_begin, roman_start + entry.roman_end};
  const Span glyphs{glyph_start + entry.glyph_begin, glyph_start + entry.glyph_end};
  const Span under = in_roman ? roman : glyphs;
  if (position >= under.end) return std::nullopt;
  const ExplainedSegment& segment = words.segments[entry.segment];
  Hit hit;
  hit.tooltip = hover_text(segment, remembered_file_, common_file_);
  hit.input = {entry.input_begin, entry.input_end};
  hit.output = under;
  hit.english = QString::fromStdString(segment.english);
  hit.roman = QString::fromStdString(segment.roman);
  if (layout_ == Layout::both) hit.other_layer = in_roman ? glyphs : roman;
  return hit;
}

std::optional<ExplainHover::Hit> ExplainHover::hit_at_caret() {
  const int position = output_->textCursor().position();
  std::optional<Hit> hit = hit_at(position);
  if (!hit && position > 0) hit = hit_at(position - 1);
  return hit;
}

void ExplainHover::follow_caret() {
  // Only a caret the user moves: an action's replacement moves it too, and the explanation
  // is made when it is first asked for.
  if (!output_->hasFocus()) return;
  const std::optional<Hit> hit = hit_at_caret();
  if (hit) {
    mark(*hit);
    report(hit->tooltip);
  } else {
    unmark();
    report(QString());
  }
}

void ExplainHover::pointer_left() {
  unmark();
  QToolTip::hideText();
  if (output_->hasFocus())
    follow_caret();
  else
    report(QString());
}

void ExplainHover::report(const QString& text) {
  if (on_explained) on_explained(text);
}

namespace {

// The screen rectangle of a span of the box's text: from its first character's line to its
// last's, the whole width where it runs over more than one line.
QRect screen_rect_of(const QPlainTextEdit* box, ExplainHover::Span span) {
  QTextCursor cursor(box->document());
  const int length = box->document()->characterCount() - 1;
  cursor.setPosition(std::clamp(span.begin, 0, length));
  const QRect first = box->cursorRect(cursor);
  cursor.setPosition(std::clamp(span.end, 0, length));
  const QRect last = box->cursorRect(cursor);
  QRect rect = first.united(last);
  if (first.top() != last.top()) rect.setLeft(0), rect.setRight(box->viewport()->width());
  return QRect(box->viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

QWidget* shown_tooltip() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (widget->isVisible() && widget->inherits("QTipLabel")) return widget;
  return nullptr;
}

}  // namespace

void ExplainHover::keep_tooltip_off(const Hit& hit) {
  if (hit.other_layer.end <= hit.other_layer.begin) return;
  QWidget* tip = shown_tooltip();
  if (tip == nullptr) return;
  const QRect other = screen_rect_of(output_, hit.other_layer);
  const QRect under = screen_rect_of(output_, hit.output);
  const QRect now = tip->geometry();
  if (!now.intersects(other)) return;
  const QRect both = other.united(under);
  const QScreen* screen = tip->screen();
  const QRect area = screen != nullptr ? screen->availableGeometry() : QRect();
  // Below both words, else above both.
  for (const int top : {both.bottom() + 5, both.top() - now.height() - 4}) {
    const QRect moved(QPoint(now.left(), top), now.size());
    if (!area.isValid() || area.contains(moved)) {
      tip->move(moved.topLeft());
      return;
    }
  }
}

void ExplainHover::mark(const Hit& hit) {
  hovered_ = false;
  const auto selection = [](QPlainTextEdit* box, Span span) {
    QTextEdit::ExtraSelection light;
    light.cursor = QTextCursor(box->document());
    const int length = box->document()->characterCount() - 1;
    light.cursor.setPosition(std::clamp(span.begin, 0, length));
    light.cursor.setPosition(std::clamp(span.end, 0, length), QTextCursor::KeepAnchor);
    // The theme's highlight, readable on light and dark palettes alike.
    const LitColours lit = lit_colours(box->palette());
    light.format.setBackground(lit.background);
    light.format.setForeground(lit.text);
    return light;
  };
  QList<QTextEdit::ExtraSelection> out_marks{selection(output_, hit.output)};
  if (hit.other_layer.end > hit.other_layer.begin) out_marks << selection(output_, hit.other_layer);
  output_->setExtraSelections(out_marks);
  input_->setExtraSelections({selection(input_, hit.input)});
  marked_ = hit.output;
  attributes_changed();
}

void ExplainHover::unmark() {
  if (!marked_) return;
  marked_.reset();
  output_->setExtraSelections({});
  input_->setExtraSelections({});
  attributes_changed();
}

void ExplainHover::attributes_changed() {
  // The lit words are text attributes for screen readers.
  for (QPlainTextEdit* box : {input_, output_}) {
    QAccessibleEvent changed(box, QAccessible::TextAttributeChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

bool ExplainHover::eventFilter(QObject* watched, QEvent* event) {
  // The character under a point: the cursor nearest to it, or the one before when the
  // point lies left of that cursor.
  const auto position_at = [this](QPoint point) {
    const QTextCursor cursor = output_->cursorForPosition(point);
    const int position = cursor.position();
    return point.x() < output_->cursorRect(cursor).left() ? position - 1 : position;
  };
  if (watched == output_) {
    if (event->type() == QEvent::FocusIn) follow_caret();
    return false;
  }
  switch (event->type()) {
    case QEvent::ToolTip: {
      if (!pending_ && !has_words()) return false;
      const auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<Hit> hit = hit_at(position_at(help->pos()));
      if (!hit) {
        if (!pending_ && !has_words()) return false;  // nothing to explain after all
        if (marked_ && hovered_) pointer_left();
        QToolTip::hideText();
        event->ignore();
        return true;
      }
      mark(*hit);
      hovered_ = true;
      report(hit->tooltip);
      // As plain text, whatever the input holds.
      QToolTip::showText(help->globalPos(),
                         Qt::convertFromPlainText(hit->tooltip, Qt::WhiteSpaceNormal),
                         output_->viewport());
      keep_tooltip_off(*hit);
      return true;
    }
    case QEvent::MouseMove:
      if (marked_ && hovered_) {
        const int position = position_at(static_cast<QMouseEvent*>(event)->position().toPoint());
        if (position < marked_->begin || position >= marked_->end) pointer_left();
      }
      return false;
    case QEvent::Leave:
      if (marked_ && hovered_) pointer_left();
      return false;
    default: return false;
  }
}

}  // namespace vyrnak::app
