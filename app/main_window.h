// The main window VyrnakApp: input and output boxes, the four translation actions, Clear,
// the font button, the Rune Style drop-down, and the footer with "Check for Updates" and the
// maker's credit line.
#pragma once

#include <QList>
#include <QMainWindow>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app_identity.h"
#include "app_log.h"
#include "desktop.h"
#include "explain_hover.h"
#include "settings.h"
#include "vyrnak/translator.h"

class QAction;
class QComboBox;
class QDialog;
class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace vyrnak::app {

class DictionaryWindow;
class HistoryRecorder;
class LiveTranslation;
class OnDemandCheck;
class OutputFiller;
class PictureExport;
class StartupCheck;
class StateStore;
class StatusLine;
class WindowMenus;

// How the desktop opens a file with its default handler, by the platform's name ("win32",
// "darwin", "linux", else the kernel's name): the shell's open action on every name that begins
// with "win", the program "open" on "darwin", "xdg-open" everywhere else. The choice takes a
// name rather than the build's platform so that one machine's tests try every platform's.
struct FileOpener {
  bool use_shell_open = false;
  QString program;  // empty when use_shell_open
  bool operator==(const FileOpener&) const = default;
};
FileOpener file_opener_for_platform(std::string_view platform);
// The running platform's name in the same form.
std::string current_platform_name();

// The text handed to the facade: every line feed at the end removed, nothing else.
std::string strip_trailing_line_feeds(std::string_view text);

// The maker's host from the setting: an http(s) address without a trailing "/"; anything else
// (absent, not a text, another scheme, no host) gives fallback.
QString normalised_maker_host(const std::optional<Json>& setting, const QString& fallback);

// The compiled-in default of the "maker_host" setting.
QString default_maker_host();

// The four facade operations the window calls; tests replace one to make it fail.
struct TranslationFacade {
  using Operation = std::function<TranslationResult(std::string_view, const Options*)>;
  Operation translate_to_vyrnak_with_chant;
  Operation translate_to_vyrnak;    // the "English → Runes" action
  Operation detect_and_to_english;  // mode "auto"
  Operation roman_to_english;
  static TranslationFacade real();
};

class ContextMenuMixin {
 public:
  // Gives the box a Cut/Copy/Paste popup menu on the right mouse button and the shortcuts
  // Ctrl+X, Ctrl+C and Ctrl+V. The menu belongs to the box.
  void _attach_context_menu(QPlainTextEdit* widget);

 protected:
  ~ContextMenuMixin() = default;
};

class VyrnakApp : public QMainWindow, public ContextMenuMixin {
  Q_OBJECT

 public:
  // Loads config.json, sets title, size and margins, builds the controls and schedules the
  // start-up sequence 10 ms later on the event loop.
  explicit VyrnakApp(QString program_dir = program_directory(), Desktop& desktop = real_desktop(),
                     AppLog& log = ui_log(), QWidget* parent = nullptr);
  ~VyrnakApp() override;

  // Settings: config.json of the program directory, and the lookup with the environment first.
  Json _load_config();
  std::optional<Json> _get_setting(std::string_view key,
                                   std::optional<Json> default_value = std::nullopt) const;

  const QString& program_dir() const { return program_dir_; }
  Desktop& desktop() const { return desktop_; }
  AppLog& log() const { return log_; }
  // The maker's web host ("https://host", no trailing "/"), from the setting "maker_host".
  const QString& maker_host() const { return maker_host_; }
  // The maker's web page: the root of the maker's host.
  QUrl maker_page_url() const;
  // What the program remembers between runs (state.json); saved when the window closes or
  // the program quits.
  StateStore& state() const { return *state_; }
  // The translation history: each finished action is recorded; View → History opens the dock.
  HistoryRecorder* history = nullptr;
  // Both texts back into the boxes, one undo step in each (Restore of the History panel).
  void restore_texts(const QString& input, const QString& output);
  // Keeps the window's size and place, the Rune Style, the translate-as-you-type switch and
  // the Input text in the state store, and saves it.
  void keep_state();

  // The options record of one action: {"rune_style": the drop-down's text}.
  Options ui_get_options() const;

  // Buttons on or off and the text boxes writable or read-only: update_btn, the
  // _translator_buttons, txt_in, txt_out. Missing controls are skipped; the drop-down is left.
  void _set_translator_enabled(bool enabled);

  // The actions.
  void on_english_to_both();
  void on_english_to_runes();
  void on_glyphs_to_english();
  void on_roman_to_english();
  void on_clear_all();
  void on_install_font();
  void on_open_maker_page();

  Json config_data;
  TranslationFacade facade = TranslationFacade::real();
  // Inputs of at least this many bytes are translated off the event loop and go into Output
  // in pieces, so that the window keeps answering; the action still returns once all is in.
  std::size_t off_loop_from = std::size_t(256) << 10;
  // Puts the output of those into the Output box; its signal filled() marks the end.
  OutputFiller* output_filler = nullptr;

  // The controls (children of the window).
  QComboBox* rune_style = nullptr;
  QPlainTextEdit* txt_in = nullptr;
  QPlainTextEdit* txt_out = nullptr;
  QPushButton* update_btn = nullptr;
  QLabel* credit_label = nullptr;
  // Where each word of the output came from, after the two actions from English.
  ExplainHover* explain_hover = nullptr;
  // Below the footer: what the last action did, and the explanation of the word at Output's
  // caret or under the pointer.
  StatusLine* status_line = nullptr;
  // Translate as you type: off until switched on (the View menu), remembered between runs.
  LiveTranslation* live_translation = nullptr;
  // "English → Vyrnak (Both)", "English → Runes", "Runes → English", "Vyrnak Roman → English",
  // "Clear", "Install VYrnak Rune Font": creation order.
  QList<QPushButton*> _translator_buttons;
  // The menu bar's menus and entries.
  WindowMenus* menus = nullptr;
  // File → Export Runes as Picture… and Edit → Copy as Picture.
  PictureExport* picture_export = nullptr;
  // View → Translate As You Type: checkable, off at first.
  QAction* translate_as_you_type_action() const;

 protected:
  void _build_ui();
  void closeEvent(QCloseEvent* event) override;

 private:
  // What the Output box shows of a result; runs off the event loop for a large text.
  using OutputOf = std::string (*)(const TranslationResult&);
  // What follows the action once its output is in: the input text it translated and the result,
  // or nothing when the action failed. Not run for an action superseded by a newer one.
  using Then = std::function<void(std::optional<QString>, std::optional<TranslationResult>)>;
  void run_translation(const TranslationFacade::Operation& operation, OutputOf output_of,
                       const QString& log_label, const char* history_action, Then then);
  // What follows an English action: the picture and the hover follow its result, it becomes
  // the action that a changed rune style repeats, and the status line tells of it.
  Then after_english_action(ExplainHover::Layout layout, QString name, void (VyrnakApp::*again)());
  void load_rune_font();

  QString program_dir_;
  Desktop& desktop_;
  AppLog& log_;
  QString maker_host_;
  std::unique_ptr<StateStore> state_;
  // A run of translate as you type: no busy pointer, no dropped keys, no box.
  bool live_run_ = false;

  // ===== The user's dictionaries (app/dictionary/dictionary_actions.cpp) ==============
 public:
  // "Dictionary…" (Ctrl+D) opens the Dictionary window; "Remember This Word…" (Ctrl+R) keeps
  // the word at Output's caret, remember_menu_action the word under Output's context menu.
  QAction* dictionary_action = nullptr;
  QAction* remember_action = nullptr;
  QAction* remember_menu_action = nullptr;
  void on_dictionary();
  // The word of Output at position (else at the caret), prefilled from its explanation.
  void on_remember_word(std::optional<int> position = std::nullopt);
  // The Dictionary window, once opened.
  DictionaryWindow* dictionary_window() const { return dictionary_window_; }
  // Told each Remember This Word dialog before it runs: tests answer it.
  std::function<void(QDialog&)> on_remember_dialog;
  // The dictionaries changed on disk and the store was rebuilt: the last action from
  // English runs again when Input and Output still hold what they held after it.
  void _dictionaries_saved(bool from_dictionary_window = false);

 private:
  void _build_dictionary_actions();
  DictionaryWindow* dictionary_window_ = nullptr;
  std::function<void()> last_english_action_;
  QString last_english_output_;
  QString last_english_input_;
  std::optional<int> context_menu_position_;

  // The two update checks, each behind the window's host. Tests shorten their limits here.
 public:
  void _run_startup_sequence();
  void on_check_updates();
  StartupCheck& startup_check() { return *startup_check_; }
  OnDemandCheck& on_demand_check() { return *on_demand_check_; }

 private:
  class UpdateHostOfWindow;
  std::unique_ptr<UpdateHostOfWindow> update_host_;
  std::unique_ptr<StartupCheck> startup_check_;
  std::unique_ptr<OnDemandCheck> on_demand_check_;
};

}  // namespace vyrnak::app
