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
#include <QToolTip>

#include <algorithm>
#include <exception>
#include <string>

#include "busy_action.h"
#include "main_window.h"
#include "readable_colours.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

// Longest English or Roman text a tooltip shows before it is cut with "…".
constexpr int kMostShown = 200;

QString text_of(const QPlainTextEdit* box) {
  QString text = box->document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text;
}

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

void ExplainHover::clear() {
  if (marked_) report(QString());
  unmark();
  pending_.reset();
  segments_.clear();
  segments_.shrink_to_fit();
  entries_.clear();
  entries_.shrink_to_fit();
}

void ExplainHover::explain(Layout layout) {
  clear();
  pending_ = layout;
}

bool ExplainHover::active() {
  if (pending_) {
    const Layout layout = *pending_;
    pending_.reset();
    const BusyPointer busy;  // a text of megabytes takes a moment
    build(layout);
  }
  return !entries_.empty();
}

void ExplainHover::build(Layout layout) {
  const std::string english = strip_trailing_line_feeds(text_of(input_).toStdString());
  // Only the words and phrases are kept, with their places in the English text and, for
  // now, within the Roman and the glyph text.
  TranslationResult result;
  int english_at = 0, roman_at = 0, glyph_at = 0;
  try {
    explain_to_vyrnak_each(english, [&](ExplainedSegment& segment) {
      const int english_end = english_at + utf16_length(segment.english);
      const int roman_end = roman_at + utf16_length(segment.roman);
      const int glyph_end = glyph_at + utf16_length(segment.glyphs);
      result.roman += segment.roman;
      result.glyphs += segment.glyphs;
      if (segment.source != SegmentSource::text && roman_end > roman_at) {
        entries_.push_back({roman_at, roman_end, glyph_at, glyph_end, english_at, english_end,
                            static_cast<std::uint32_t>(segments_.size())});
        segments_.push_back(std::move(segment));
      }
      english_at = english_end;
      roman_at = roman_end;
      glyph_at = glyph_end;
    });
  } catch (const std::exception&) {
    clear();
    return;  // no explanation, no hover; the translation itself stands
  }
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
    shown_text = result.glyphs;
  }
  // Nothing to say about text the box does not hold as this explanation gives it.
  if (QString::fromStdString(shown_text) != text_of(output_)) {
    clear();
    return;
  }
  layout_ = layout;
  remembered_file_ = QFileInfo(QString::fromStdString(_store().remembered_path)).fileName();
  common_file_ = QFileInfo(QString::fromStdString(_store().common_path)).fileName();
  roman_section_ = roman_start < 0 ? Span{-1, -1} : Span{roman_start, roman_start + roman_at};
  glyph_section_ = {glyph_start, glyph_start + glyph_at};
}

std::optional<ExplainHover::Hit> ExplainHover::hit_at(int position) {
  if (!active()) return std::nullopt;
  const bool in_roman = position >= roman_section_.begin && position < roman_section_.end;
  const bool in_glyphs = position >= glyph_section_.begin && position < glyph_section_.end;
  if (!in_roman && !in_glyphs) return std::nullopt;
  const int roman_start = roman_section_.begin;
  const int glyph_start = glyph_section_.begin;
  const int offset = position - (in_roman ? roman_start : glyph_start);
  // The last entry that begins at or before the position, in the layer it falls in.
  const auto found = std::upper_bound(
      entries_.begin(), entries_.end(), offset, [in_roman](int at, const Entry& entry) {
        return at < (in_roman ? entry.roman_begin : entry.glyph_begin);
      });
  if (found == entries_.begin()) return std::nullopt;
  const Entry& entry = *(found - 1);
  const Span roman{roman_start + entry.roman_begin, roman_start + entry.roman_end};
  const Span glyphs{glyph_start + entry.glyph_begin, glyph_start + entry.glyph_end};
  const Span under = in_roman ? roman : glyphs;
  if (position >= under.end) return std::nullopt;
  Hit hit;
  hit.tooltip = hover_text(segments_[entry.segment], remembered_file_, common_file_);
  hit.input = {entry.input_begin, entry.input_end};
  hit.output = under;
  hit.english = QString::fromStdString(segments_[entry.segment].english);
  hit.roman = QString::fromStdString(segments_[entry.segment].roman);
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
      if (!active()) return false;
      const auto* help = static_cast<QHelpEvent*>(event);
      const std::optional<Hit> hit = hit_at(position_at(help->pos()));
      if (!hit) {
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
