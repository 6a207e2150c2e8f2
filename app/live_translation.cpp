/*
 * Waits for typing to settle, then asks the run hook for one translation. Each text change
 * restarts a single-shot timer; when it fires, the text is held against the size limit and against
 * settled_ before an action is chosen. A busy or unready translator puts the run off by another
 * interval.
 */
#include "live_translation.h"

#include <QPlainTextEdit>
#include <QTextDocument>

#include "status_explanation.h"
#include "text_box.h"

namespace vyrnak::app {

// Counts without making the UTF-8 copy: U+00E9 adds 2, the rune U+16A0 adds 3, and a surrogate
// pair adds 4 for its two units.
std::size_t utf8_length(QStringView text) {
  std::size_t bytes = 0;
  const qsizetype size = text.size();
  for (qsizetype i = 0; i < size; ++i) {
    const char16_t unit = text[i].unicode();
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate()) {
      bytes += 4;
      ++i;
    } else if (QChar::isSurrogate(unit)) {
      bytes += 1;  // Qt writes a lone surrogate as "?"
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

LiveTranslation::LiveTranslation(QPlainTextEdit* input, QObject* parent)
    : QObject(parent), input_(input) {
  timer_.setSingleShot(true);
  timer_.setInterval(std::chrono::milliseconds(300));
  connect(&timer_, &QTimer::timeout, this, &LiveTranslation::fire);
  connect(input_, &QPlainTextEdit::textChanged, this, &LiveTranslation::changed);
}

void LiveTranslation::set_enabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  timer_.stop();
  settled_ = enabled ? text_as_typed(*input_->document()) : QString();
}

void LiveTranslation::note_english_action(Action action) {
  if (action != Action::runes_to_english) english_action_ = action;
}

void LiveTranslation::changed() {
  if (enabled_) timer_.start();  // a key press costs no more than this
}

void LiveTranslation::fire() {
  if (!enabled_) return;
  if (running_ || (ready && !ready())) {
    timer_.start();  // the translator is busy or switched off: try again later
    return;
  }
  // A UTF-16 unit is at least one UTF-8 byte: a long text is known too large unread.
  const qsizetype units = input_->document()->characterCount() - 1;
  QString text;
  const bool too_large =
      static_cast<std::size_t>(units) > LIVE_TRANSLATION_LIMIT_BYTES ||
      utf8_length(text = text_as_typed(*input_->document())) > LIVE_TRANSLATION_LIMIT_BYTES;
  if (too_large) {
    // Forgets the earlier text, so that cutting Input back to it translates it again.
    settled_ = QString();
    if (on_paused) on_paused(QString::fromUtf8(LIVE_TRANSLATION_PAUSED));
    return;
  }
  if (text == settled_) return;
  settled_ = text;
  if (!run) return;
  // Reset by the destructor even when run throws. A timer that fires in an event loop nested
  // inside run finds the flag set and waits.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } const running(running_);
  run(holds_runes(text) ? Action::runes_to_english : english_action_);
}

}  // namespace vyrnak::app
