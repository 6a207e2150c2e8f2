// The status bar below the footer: what the last action did ("English → Runes: 12 words"),
// what the window waits for ("Checking for updates…"), and the explanation of the word at
// Output's caret or under the pointer, the tooltip's text. Screen readers hear each new text:
// the bar's accessible name and value carry it, and each change sends a name and a value
// change event.
#pragma once

#include <QStatusBar>
#include <QString>
#include <QStringView>

namespace vyrnak::app {

// The words of a text: maximal runs of letters (runes included). Linear in the text.
qsizetype count_words(QStringView text);
// Whether the text holds a letter of the Runic block (U+16A0 to U+16FF).
bool holds_runes(QStringView text);

// "12 words", "1 word", "no words", with thousands grouped: "1,204 words".
QString words_in_words(qsizetype count);

class StatusLine : public QStatusBar {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent);

  // What the last action did; shown whenever no word is explained and nothing is waited for.
  void say_done(const QString& text);
  // What the window waits for, in the place of what the last action did until an empty text
  // ends the wait.
  void say_waiting(const QString& text);
  // The explanation of a word; an empty text goes back to the wait or the last action.
  void explain(const QString& text);

  QString text() const { return currentMessage(); }

 private:
  // The explanation first, then the wait, then the last action.
  void show_current();

  QString done_;
  QString waiting_;
  QString explained_;
};

}  // namespace vyrnak::app
