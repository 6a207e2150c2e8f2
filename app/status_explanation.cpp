/*
 * Counts words and finds runes in a text, and drives a status bar from three stored texts. Each
 * setter stores its text and calls show_current(), which picks one by priority, so a text set
 * while a higher one is showing appears once the higher ones are empty.
 */
#include "status_explanation.h"

#include <QAccessible>
#include <QLocale>

namespace vyrnak::app {

namespace {

template <typename Each>
void each_code_point(QStringView text, Each&& each) {
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t code = text[i].unicode();
    // Joins a surrogate pair, so that a letter beyond U+FFFF is tested whole; an unpaired half is
    // passed on as it is.
    if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      code = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    each(code);
  }
}

}  // namespace

qsizetype count_words(QStringView text) {
  qsizetype words = 0;
  bool in_word = false;
  each_code_point(text, [&](char32_t code) {
    const bool letter = QChar::isLetter(code);
    // Counts at the first letter of a run: "it's 2 runes" gives 3, as the apostrophe ends a word
    // and the digit starts none.
    if (letter && !in_word) ++words;
    in_word = letter;
  });
  return words;
}

bool holds_runes(QStringView text) {
  bool found = false;
  each_code_point(text,
                  [&](char32_t code) { found = found || (code >= 0x16A0 && code <= 0x16FF); });
  return found;
}

QString words_in_words(qsizetype count) {
  if (count == 0) return QStringLiteral("no words");
  if (count == 1) return QStringLiteral("1 word");
  return QLocale(QLocale::English).toString(count) + QStringLiteral(" words");
}

StatusLine::StatusLine(QWidget* parent) : QStatusBar(parent) {
  setObjectName(QStringLiteral("statusLine"));
  setSizeGripEnabled(false);
}

void StatusLine::say_done(const QString& text) {
  done_ = text;
  explained_.clear();  // the action changed the text the explanation was about
  show_current();
}

void StatusLine::say_waiting(const QString& text) {
  waiting_ = text;
  show_current();
}

void StatusLine::explain(const QString& text) {
  explained_ = text;
  show_current();
}

void StatusLine::show_current() {
  const QString& text =
      !explained_.isEmpty() ? explained_ : (!waiting_.isEmpty() ? waiting_ : done_);
  // Setting the same text again sends no events, so a screen reader is not made to repeat it.
  if (text == currentMessage()) return;
  showMessage(text);
  QAccessibleEvent name_changed(this, QAccessible::NameChanged);
  QAccessible::updateAccessibility(&name_changed);
  QAccessibleValueChangeEvent value_changed(this, text);
  QAccessible::updateAccessibility(&value_changed);
}

}  // namespace vyrnak::app
