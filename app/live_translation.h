// Translate as you type: a short while after the last change to the Input box, the last
// English action used (Both or Runes) runs again by itself, or "Runes → English" when the text
// holds runes. The key press only restarts a timer; the run itself leaves Input's focus, caret,
// selection and undo history alone (the window's run hook sees to the rest).
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>

#include <chrono>
#include <cstddef>
#include <functional>

class QPlainTextEdit;

namespace vyrnak::app {

// Texts above this many UTF-8 bytes are not translated as they are typed.
inline constexpr std::size_t LIVE_TRANSLATION_LIMIT_BYTES = std::size_t(256) << 10;

inline constexpr char LIVE_TRANSLATION_PAUSED[] =
    "Translate as you type pauses above 256 KiB; press Ctrl+Return.";

// The length of a text in UTF-8 as QString::toStdString writes it.
std::size_t utf8_length(QStringView text);

class LiveTranslation : public QObject {
 public:
  enum class Action { english_to_both, english_to_runes, runes_to_english };

  LiveTranslation(QPlainTextEdit* input, QObject* parent);

  // Off by default. Switching on translates nothing until Input changes.
  void set_enabled(bool enabled);
  bool enabled() const { return enabled_; }

  // The wait after the last change (300 ms).
  void set_delay(std::chrono::milliseconds delay) { timer_.setInterval(delay); }
  std::chrono::milliseconds delay() const { return timer_.intervalAsDuration(); }

  // A button (or its shortcut) ran an action from English: the next runs repeat it.
  void note_english_action(Action action);
  Action english_action() const { return english_action_; }

  // Whether a run is waiting for its time.
  bool pending() const { return timer_.isActive(); }

  // Runs one action on Input's text; set by the window.
  std::function<void(Action)> run;
  // False while the translator is switched off (the start-up check, an update check): the run
  // waits for another round.
  std::function<bool()> ready;
  // Told when a text is too large to be translated as it is typed.
  std::function<void(const QString&)> on_paused;

 private:
  void changed();
  void fire();

  QPlainTextEdit* input_;
  QTimer timer_;
  bool enabled_ = false;
  bool running_ = false;
  Action english_action_ = Action::english_to_both;
  // Input's text when last translated here or when switched on: a change that gives the same
  // text again (a font or format change of the box) runs nothing.
  QString settled_;
};

}  // namespace vyrnak::app
