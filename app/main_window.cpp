/*
 * Builds the main window and carries each translation from the Input box to the Output box. A
 * button, Ctrl+Return or the typing timer reaches a handler, which gives run_translation an
 * operation, a function that picks the output text and a follow-up. That reads Input, works on or
 * off the event loop, hands the result to the history and lets output_filler write Output. New
 * translations, Clear, a restored record and closing first call supersede(), so a late result
 * cannot land on newer text. Construction runs from settings to state store, widgets, menus and
 * history, as the later ones use the earlier.
 */
#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSysInfo>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <cstddef>
#include <new>
#include <utility>

#include "busy_action.h"
#include "dictionary/dictionary_window.h"
#include "explain_hover.h"
#include "flow_layout.h"
#include "history_panel.h"
#include "link_label.h"
#include "live_translation.h"
#include "menu_bar.h"
#include "output_filler.h"
#include "picture_export.h"
#include "printable.h"
#include "readable_colours.h"
#include "remembered_state.h"
#include "rune_style_box.h"
#include "state_store.h"
#include "status_explanation.h"
#include "store_loader.h"
#include "text_box.h"
#include "update/on_demand_update.h"
#include "update/startup_update.h"
#include "update/update_host.h"
#include "window_accessibility.h"
#include "window_geometry.h"
#include "window_state.h"

namespace vyrnak::app {
namespace {

const QString RUNE_FONT_FILE = QStringLiteral("NotoSansRunic-Regular.ttf");

// Texts from this size on leave enough freed buffers behind to be worth giving back.
constexpr std::size_t LARGE_TEXT_BYTES = std::size_t(8) << 20;

// The label names its box for screen readers (as its buddy), and so does the accessible name.
void name_for_screen_readers(QLabel* label, QWidget* box, const QString& name) {
  label->setBuddy(box);
  box->setAccessibleName(name);
}

// Calls a handler for the events it picks; returns true when the handler consumed one.
class EventHook : public QObject {
 public:
  // The watched object becomes the parent, so a hook made with a bare new is deleted together with
  // what it watches and needs no other owner.
  EventHook(QObject* watched, std::function<bool(QEvent*)> handler)
      : QObject(watched), handler_(std::move(handler)) {
    watched->installEventFilter(this);
  }

 protected:
  // True stops the event before the watched object sees it; false lets it through.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override { return handler_(event); }

 private:
  std::function<bool(QEvent*)> handler_;
};

// The modifiers must be exactly Ctrl: Ctrl+Shift+C does not match.
bool is_ctrl_key(const QKeyEvent* key, int code) {
  return key->modifiers() == Qt::ControlModifier && key->key() == code;
}

// The box's text as typed.
QString text_of(const QPlainTextEdit* box) {
  const auto* typed = dynamic_cast<const TextBox*>(box);
  // For a box that is no TextBox, toRawText keeps characters such as the no-break space, which
  // toPlainText would turn into an ordinary space.
  return typed != nullptr ? typed->typed_text() : box->document()->toRawText();
}

// Replaces the whole content as one undoable edit.
void replace_text(QPlainTextEdit* box, const QString& text) {
  if (auto* typed = dynamic_cast<TextBox*>(box)) {
    typed->replace_all(text);
    return;
  }
  // Inserting over a selection of the whole document keeps the undo history, which setPlainText
  // would throw away.
  QTextCursor cursor(box->document());
  cursor.select(QTextCursor::Document);
  cursor.insertText(text);
}

QPushButton* make_button(QWidget* parent, const QString& text, const char* object_name) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QLatin1String(object_name));
  button->setAutoDefault(false);
  button->setFocusPolicy(Qt::TabFocus);  // a click leaves the focus where the user typed
  press_on_return(button);
  return button;
}

QLabel* make_label(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  // Qt's default guesses the format from the content; PlainText shows any markup in the text as it
  // is written.
  label->setTextFormat(Qt::PlainText);
  return label;
}

// Registers the rune font of the program directory once per process and path; its family
// names, or nothing when the file is missing or unusable.
QStringList rune_font_families(const QString& font_path) {
  static QHash<QString, QStringList> loaded;
  const auto found = loaded.constFind(font_path);
  if (found != loaded.constEnd()) return *found;
  QStringList families;
  if (QFileInfo(font_path).isFile()) {
    const int id = QFontDatabase::addApplicationFont(font_path);
    // addApplicationFont gives -1 for a file it cannot load as a font, and the list then stays
    // empty.
    if (id >= 0) families = QFontDatabase::applicationFontFamilies(id);
  }
  // An empty result is remembered too: a font file put in place while the program runs is found
  // only after a restart.
  loaded.insert(font_path, families);
  return families;
}

}  // namespace

// The first member says whether the system's shell opens the file itself, in which case no program
// is named; otherwise the second is the program to start with the file as its argument. The test
// is for a prefix, because "darwin" contains "win" as well. Any name not listed, such as
// "freebsd", gets xdg-open.
FileOpener file_opener_for_platform(std::string_view platform) {
  if (platform.starts_with("win")) return {true, QString()};
  if (platform == "darwin") return {false, QStringLiteral("open")};
  return {false, QStringLiteral("xdg-open")};
}

// The names returned here are the ones file_opener_for_platform compares with, so the two
// functions have to change together.
std::string current_platform_name() {
#if defined(_WIN32)
  return "win32";
#elif defined(__APPLE__)
  return "darwin";
#elif defined(__linux__)
  return "linux";
#else
  return QSysInfo::kernelType().toStdString();
#endif
}

// "a\n\n" gives "a" and "\n" gives an empty string; inner line feeds and trailing spaces stay.
std::string strip_trailing_line_feeds(std::string_view text) {
  while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  return std::string(text);
}

// Cuts a configured address down to its scheme and authority; path, query and fragment are
// dropped, so maker_page_url can append its slash. A setting that is absent, not a string, not
// strictly valid, without a host or of a scheme other than http and https gives the fallback,
// which is returned unchecked.
QString normalised_maker_host(const std::optional<Json>& setting, const QString& fallback) {
  if (!setting || !setting->is_string()) return fallback;
  const QUrl url(QString::fromStdString(setting->as_string()).trimmed(), QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty())
    return fallback;
  // The authority includes a port when one was given, and an international host name comes out in
  // its ASCII form.
  return scheme + QStringLiteral("://") + url.authority(QUrl::FullyEncoded);
}

QString default_maker_host() { return QStringLiteral(VYRNAK_MAKER_HOST); }

// The lambdas are matched to the operations by position, so their order here must follow the
// declaration. The handlers read the operations from facade on each call, so replacing one there
// takes effect with the next action.
TranslationFacade TranslationFacade::real() {
  return {
      [](std::string_view text, const Options* options) {
        return vyrnak::translate_to_vyrnak_with_chant(text, options);
      },
      [](std::string_view text, const Options* options) {
        return vyrnak::translate_to_vyrnak(text, options);
      },
      [](std::string_view text, const Options* options) {
        return vyrnak::detect_and_to_english(text, options);
      },
      [](std::string_view text, const Options* options) {
        return vyrnak::roman_to_english(text, options);
      },
  };
}

// Gives a box its Cut, Copy and Paste menu and handles the same three requests from the keyboard.
// Menu and key hook are children of the box and go with it.
void ContextMenuMixin::_attach_context_menu(QPlainTextEdit* widget) {
  auto* menu = new QMenu(widget);
  menu->setTearOffEnabled(false);
  QObject::connect(menu->addAction(QStringLiteral("Cut")), &QAction::triggered, widget,
                   &QPlainTextEdit::cut);
  QObject::connect(menu->addAction(QStringLiteral("Copy")), &QAction::triggered, widget,
                   &QPlainTextEdit::copy);
  QObject::connect(menu->addAction(QStringLiteral("Paste")), &QAction::triggered, widget,
                   &QPlainTextEdit::paste);

  // This policy replaces the box's built-in menu with the signal connected below.
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position comes in the coordinates of the box's viewport.
  QObject::connect(widget, &QWidget::customContextMenuRequested, menu,
                   [widget, menu](const QPoint& position) {
                     // popup returns at once, so no nested event loop runs while the menu is open.
                     menu->popup(widget->viewport()->mapToGlobal(position));
                   });

  // Qt sends ShortcutOverride before the key press. Accepting it makes Qt deliver the key as an
  // ordinary KeyPress instead of firing a shortcut, and only that second event carries out the
  // request, so each press acts once.
  new EventHook(widget, [widget](QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Stays null for every other key, which then goes on to the box.
    void (QPlainTextEdit::*request)() = nullptr;
    if (is_ctrl_key(key, Qt::Key_X)) request = &QPlainTextEdit::cut;
    if (is_ctrl_key(key, Qt::Key_C)) request = &QPlainTextEdit::copy;
    if (is_ctrl_key(key, Qt::Key_V)) request = &QPlainTextEdit::paste;
    if (request == nullptr) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();  // the box, not a window shortcut, gets the key
      return false;
    }
    (widget->*request)();
    // Without consuming the key here, the box's own handling would cut, copy or paste a second
    // time.
    return true;
  });
}

// Gives the update checks their view of the window. It holds just a reference, so it can be made
// in the constructor's initialiser list; calls that reach status_line or the controls have to wait
// until _build_ui has made them.
class VyrnakApp::UpdateHostOfWindow final : public UpdateHost {
 public:
  explicit UpdateHostOfWindow(VyrnakApp& window) : window_(window) {}
  std::optional<Json> setting(std::string_view key,
                              std::optional<Json> default_value) const override {
    return window_._get_setting(key, std::move(default_value));
  }
  Desktop& desktop() override { return window_.desktop(); }
  AppLog& log() override { return window_.log(); }
  QWidget* parent_widget() override { return &window_; }
  void set_controls_enabled(bool enabled) override { window_._set_translator_enabled(enabled); }
  void close_window() override { window_.close(); }
  // On the window's status line, heard by screen readers as its other texts are.
  void show_status(const QString& text) override { window_.status_line->say_waiting(text); }
  QString program_dir() const override { return window_.program_dir(); }
  QString maker_host() const override { return window_.maker_host(); }

 private:
  VyrnakApp& window_;
};

VyrnakApp::VyrnakApp(QString program_dir, Desktop& desktop, AppLog& log, QWidget* parent)
    : QMainWindow(parent),
      program_dir_(std::move(program_dir)),
      desktop_(desktop),
      log_(log),
      update_host_(std::make_unique<UpdateHostOfWindow>(*this)),
      startup_check_(std::make_unique<StartupCheck>(*update_host_)),
      on_demand_check_(std::make_unique<OnDemandCheck>(*update_host_)) {
  // Loaded before the first _get_setting, which looks its keys up in config_data.
  config_data = _load_config();
  maker_host_ = normalised_maker_host(_get_setting(settings::MAKER_HOST), default_maker_host());
  install_window_accessibility();
  // Has to exist before HistoryRecorder, place_window and restore_remembered, which are all given
  // the store.
  state_ = std::make_unique<StateStore>(program_dir_, log_, remembered_kinds());
  setWindowTitle(QString::fromUtf8(APP_TITLE));
  auto* central = new QWidget(this);
  setCentralWidget(central);
  central->setContentsMargins(0, 0, 0, 0);
  _build_ui();
  // Until this line menus is null, which is why _set_translator_enabled and
  // translate_as_you_type_action test it.
  menus = new WindowMenus(*this);
  _build_dictionary_actions();
  history = new HistoryRecorder(program_dir_, *state_, log_, desktop_, this);
  history->restore = [this](const QString& input, const QString& output) {
    restore_texts(input, output);
  };
  // While the user types with translation as you type, a box would take the keys.
  history->show_warning = [this](const QString& text) {
    if (live_translation->enabled())
      status_line->say_done(text);
    else
      desktop_.show_message(this, MessageKind::warning, QStringLiteral("History"), text);
  };
  // View → History, Keep History and Clear History…, after the view's own entries.
  menus->view_menu->addSeparator();
  menus->view_menu->addAction(history->history_action);
  menus->view_menu->addAction(history->keep_history_action);
  menus->view_menu->addAction(history->clear_history_action);
  picture_export = new PictureExport(*this);
  // Where it was closed, or 1100 × 800 fitted to the screen.
  place_window(this, *state_, QSize(1100, 800));
  // The casts hold because _build_ui makes both boxes as TextBox; another widget type there would
  // make them undefined behaviour.
  restore_remembered(*state_, *rune_style, static_cast<TextBox&>(*txt_in), *live_translation);
  // View → Translate As You Type switches it and shows how it was restored.
  translate_as_you_type_action()->setChecked(live_translation->enabled());
  connect(translate_as_you_type_action(), &QAction::toggled, live_translation,
          [this](bool on) { live_translation->set_enabled(on); });
  // Quitting without closing the window (the session ends) keeps the state too.
  connect(qApp, &QCoreApplication::aboutToQuit, this, &VyrnakApp::keep_state);
  txt_in->setFocus();  // what the user types first goes into the input box
  // Started from the event loop, once the constructor has returned. The timer is bound to the
  // window, so nothing runs if the window is gone by then.
  QTimer::singleShot(10, this, &VyrnakApp::_run_startup_sequence);
}

VyrnakApp::~VyrnakApp() = default;

// An output still being filled in has to end first, or it would go on writing into the restored
// text. The boxes are changed through replace_text rather than reset, so the step remains an edit
// that can be undone.
void VyrnakApp::restore_texts(const QString& input, const QString& output) {
  output_filler->supersede();
  replace_text(txt_in, input);
  replace_text(txt_out, output);
  explain_hover->clear();
}

// Reached from closeEvent and from aboutToQuit, so closing the window and then quitting comes here
// twice; each call gathers the present values and saves them again.
void VyrnakApp::keep_state() {
  keep_window_geometry(*state_, *this);
  keep_remembered(*state_, *rune_style, static_cast<const TextBox&>(*txt_in), *live_translation);
  state_->save();
}

void VyrnakApp::closeEvent(QCloseEvent* event) {
  // Edits in the Dictionary window are not lost with it: it asks first, and may stay open.
  if (dictionary_window_ && dictionary_window_->isVisible() && !dictionary_window_->close()) {
    // Ignoring the event keeps this window open too. Nothing has been superseded or saved at this
    // point, so work goes on as before.
    event->ignore();
    return;
  }
  output_filler->supersede();  // an Output going in is finished, a translation dropped
  keep_state();
  QMainWindow::closeEvent(event);
}

Json VyrnakApp::_load_config() {
  // The qualified name reaches the free function; the bare one would find this member and call it
  // without end.
  return vyrnak::app::_load_config(QDir(program_dir_).filePath(QStringLiteral("config.json")),
                                   log_);
}

std::optional<Json> VyrnakApp::_get_setting(std::string_view key,
                                            std::optional<Json> default_value) const {
  return vyrnak::app::_get_setting(config_data, key, std::move(default_value));
}

QUrl VyrnakApp::maker_page_url() const { return QUrl(maker_host_ + QLatin1Char('/')); }

// Lays the window out from top to bottom and connects its controls. explain_hover, output_filler
// and live_translation are handed the text boxes, so they can only be made after them, and the tab
// order comes once all its widgets exist.
void VyrnakApp::_build_ui() {
  QWidget* root = centralWidget();
  // Selected text and the lit words of the explanation stay readable on every theme.
  keep_readable(root, ReadableRole::highlight);
  auto* column = new QVBoxLayout(root);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(0);

  auto* banner = make_label(root, QStringLiteral("Beware Vyrnak tongue may cause madness"));
  banner->setObjectName(QStringLiteral("bannerLabel"));
  banner->setAlignment(Qt::AlignCenter);
  column->addWidget(banner);
  column->addSpacing(6);

  auto* style_row = new QHBoxLayout;
  style_row->setSpacing(0);
  auto* style_label = make_label(root, QStringLiteral("Rune Style:"));
  style_row->addWidget(style_label);
  style_row->addSpacing(4);
  rune_style = new RuneStyleBox(root);
  rune_style->setObjectName(QStringLiteral("runeStyleBox"));
  // Any typed text counts as a style, since ui_get_options reads the current text and not an
  // index. NoInsert below keeps Return from adding that text to the list.
  rune_style->setEditable(true);
  rune_style->setInsertPolicy(QComboBox::NoInsert);
  rune_style->addItem(QStringLiteral("standard"));
  rune_style->setCurrentText(QStringLiteral("standard"));
  // Together with the size policy below, this makes the width follow 12 characters and not the
  // longest entry.
  rune_style->setMinimumContentsLength(12);
  rune_style->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  name_for_screen_readers(style_label, rune_style, QStringLiteral("Rune Style"));
  // In an editable combo box the line edit is a widget of its own that receives the typing, so it
  // needs the name as well.
  rune_style->lineEdit()->setAccessibleName(QStringLiteral("Rune Style"));
  style_row->addWidget(rune_style);
  style_row->addStretch(1);
  column->addLayout(style_row);
  column->addSpacing(6);

  // Wraps onto a second line when the window is too narrow for all six.
  auto* button_row = new FlowLayout(4, 6);
  auto* both = make_button(root, QStringLiteral("English → Vyrnak (Both)"), "bothButton");
  auto* runes = make_button(root, QStringLiteral("English → Runes"), "runesButton");
  auto* glyphs = make_button(root, QStringLiteral("Runes → English"), "toEnglishButton");
  auto* roman = make_button(root, QStringLiteral("Vyrnak Roman → English"), "romanButton");
  auto* clear = make_button(root, QStringLiteral("Clear"), "clearButton");
  auto* font = make_button(root, QStringLiteral("Install VYrnak Rune Font"), "fontButton");
  connect(both, &QPushButton::clicked, this, &VyrnakApp::on_english_to_both);
  connect(runes, &QPushButton::clicked, this, &VyrnakApp::on_english_to_runes);
  connect(glyphs, &QPushButton::clicked, this, &VyrnakApp::on_glyphs_to_english);
  connect(roman, &QPushButton::clicked, this, &VyrnakApp::on_roman_to_english);
  connect(clear, &QPushButton::clicked, this, &VyrnakApp::on_clear_all);
  connect(font, &QPushButton::clicked, this, &VyrnakApp::on_install_font);
  for (QPushButton* button : {both, runes, glyphs, roman}) button_row->addWidget(button);
  button_row->add_split();
  button_row->addWidget(font);
  button_row->addWidget(clear);
  column->addLayout(button_row);
  column->addSpacing(6);
  // The buttons that _set_translator_enabled switches together; update_btn is handled there on its
  // own.
  _translator_buttons = {both, runes, glyphs, roman, clear, font};

  auto* tip = make_label(root, QStringLiteral("Tip: install the NotoSansRunic-Regular.ttf in the "
                                              "font/ folder for proper glyph rendering."));
  tip->setObjectName(QStringLiteral("tipLabel"));
  tip->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  column->addWidget(tip);

  auto* input_label = make_label(root, QStringLiteral("Input"));
  column->addWidget(input_label, 0, Qt::AlignLeft);
  auto* input_box = new TextBox(root);
  // Called through the local pointer, because txt_in holds the box only as a QPlainTextEdit.
  input_box->set_history_cap(OUTPUT_HISTORY_CAP);  // pasted megabytes are not kept for good
  txt_in = input_box;
  txt_in->setObjectName(QStringLiteral("inputBox"));
  name_for_screen_readers(input_label, txt_in, QStringLiteral("Input"));
  // Input and Output both have stretch 1 and share the spare height equally; the other rows keep
  // their own height.
  column->addWidget(txt_in, 1);
  _attach_context_menu(txt_in);
  column->addSpacing(6);

  auto* output_label = make_label(root, QStringLiteral("Output"));
  column->addWidget(output_label, 0, Qt::AlignLeft);
  auto* output_box = new TextBox(root);
  output_box->set_history_cap(OUTPUT_HISTORY_CAP);
  txt_out = output_box;
  txt_out->setObjectName(QStringLiteral("outputBox"));
  name_for_screen_readers(output_label, txt_out, QStringLiteral("Output"));
  column->addWidget(txt_out, 1);
  _attach_context_menu(txt_out);
  explain_hover = new ExplainHover(txt_in, txt_out, this);
  output_filler = new OutputFiller(output_box, this);

  column->addSpacing(6);
  auto* footer = new QHBoxLayout;
  footer->setSpacing(0);
  footer->addSpacing(6);
  update_btn = make_button(root, QStringLiteral("Check for Updates"), "updateButton");
  // Stays off until _set_translator_enabled(true) switches it on.
  update_btn->setEnabled(false);
  connect(update_btn, &QPushButton::clicked, this, &VyrnakApp::on_check_updates);
  footer->addWidget(update_btn);
  footer->addStretch(1);
  // Shows the host name alone, without scheme or port, so maker_host_ has to be settled before the
  // window is built.
  const QString host_name = QUrl(maker_host_).host();
  // In the theme's link colour: blue on a light palette, readable on a dark one.
  auto* credit =
      new LinkLabel(QStringLiteral("Made by the Vyrnak makers · %1").arg(host_name), root);
  credit->setObjectName(QStringLiteral("creditLabel"));
  connect(credit, &LinkLabel::activated, this, &VyrnakApp::on_open_maker_page);
  credit_label = credit;
  footer->addWidget(credit_label);
  column->addLayout(footer);

  status_line = new StatusLine(this);
  setStatusBar(status_line);
  explain_hover->on_explained = [this](const QString& text) { status_line->explain(text); };

  live_translation = new LiveTranslation(txt_in, this);
  // One button stands for the whole translator, as _set_translator_enabled switches them all
  // together.
  live_translation->ready = [both] { return both->isEnabled(); };
  live_translation->on_paused = [this](const QString& text) { status_line->say_done(text); };
  live_translation->run = [this](LiveTranslation::Action action) {
    // live_run_ tells run_translation that typing, not a click, started the run. The guard resets
    // it on every way out, exceptions included; left set, it would silence the error boxes of
    // later clicks.
    struct Live {
      bool& flag;
      explicit Live(bool& f) : flag(f) { flag = true; }
      ~Live() { flag = false; }
    } const live(live_run_);
    // These are the handlers of the buttons, so a live run is recorded, explained and summed up in
    // the same way. For the two English actions, note_english_action merely stores the value it
    // already has.
    switch (action) {
      case LiveTranslation::Action::english_to_both: on_english_to_both(); break;
      case LiveTranslation::Action::english_to_runes: on_english_to_runes(); break;
      case LiveTranslation::Action::runes_to_english: on_glyphs_to_english(); break;
    }
  };

  // The tab order follows the screen: left to right, then top to bottom.
  const QList<QWidget*> tab_order{rune_style, both,   runes,   glyphs,     roman,       font,
                                  clear,      txt_in, txt_out, update_btn, credit_label};
  // setTabOrder links one pair at a time, so the eleven widgets need ten calls, each starting
  // where the last one ended.
  for (qsizetype i = 0; i + 1 < tab_order.size(); ++i)
    QWidget::setTabOrder(tab_order[i], tab_order[i + 1]);

  // Ctrl+Return in the input box runs "English → Vyrnak (Both)" (a disabled button ignores it).
  new EventHook(txt_in, [both](QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
      return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool is_return = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Masking the keypad bit lets Ctrl+Enter on the number pad count as well; Ctrl+Shift+Return
    // does not.
    if (!is_return || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier) return false;
    if (event->type() == QEvent::ShortcutOverride) {
      event->accept();
      return false;
    }
    both->click();
    // Consumed even when the button is disabled and click() does nothing, so the box does not act
    // on the key itself.
    return true;
  });

  // The rune font is registered once the window has been painted for the first time (or by
  // the first translation): the boxes start empty, and the window shows sooner.
  new EventHook(txt_out->viewport(), [this, pending = true](QEvent* event) mutable {
    if (pending && event->type() == QEvent::Paint) {
      pending = false;
      // Put off until the paint event is over, as a new font changes the very box being painted.
      QTimer::singleShot(0, this, &VyrnakApp::load_rune_font);
    }
    return false;
  });
}

// Gives both boxes the rune font as a fallback. It runs after the first paint and again in each
// translation, so it has to cost little when there is nothing left to do: the families are cached
// and a box that has them is skipped.
void VyrnakApp::load_rune_font() {
  const QString path = QDir(program_dir_).filePath(QStringLiteral("font/") + RUNE_FONT_FILE);
  const QStringList families = rune_font_families(path);
  if (families.isEmpty()) return;
  for (QPlainTextEdit* box : {txt_in, txt_out}) {
    if (box == nullptr) continue;
    QFont font = box->font();
    if (font.families().contains(families.front())) continue;  // a new font lays out again
    // The box's own family stays first, so ordinary letters look as before; Qt turns to the later
    // names for characters the first one lacks.
    QStringList with_runes{font.family()};
    with_runes += families;
    font.setFamilies(with_runes);
    box->setFont(font);
  }
}

// The result must hold rune_style, because run_translation reads it back with at() for the history
// record.
Options VyrnakApp::ui_get_options() const {
  const QString style =
      rune_style != nullptr ? rune_style->currentText() : QStringLiteral("standard");
  return Options{{"rune_style", style.toStdString()}};
}

// Switches the update button, the six translator buttons and both boxes. While off, the boxes are
// read-only but not disabled, so their text can still be selected and copied. The null tests allow
// a call before the window is complete.
void VyrnakApp::_set_translator_enabled(bool enabled) {
  const auto apply = [](auto&& change) {
    try {
      change();
    } catch (...) {
      // One control that cannot change must not keep the others from changing.
    }
  };
  if (update_btn != nullptr) apply([&] { update_btn->setEnabled(enabled); });
  for (QPushButton* button : _translator_buttons)
    if (button != nullptr) apply([&] { button->setEnabled(enabled); });
  for (QPlainTextEdit* box : {txt_in, txt_out})
    if (box != nullptr) apply([&] { box->setReadOnly(!enabled); });
  if (menus != nullptr) apply([&] { menus->refresh(); });
}

QAction* VyrnakApp::translate_as_you_type_action() const {
  return menus != nullptr ? menus->translate_as_you_type : nullptr;
}

// The path shared by all four translations. On success, then receives the typed text and the
// result; after an error, or when the store is not ready, it receives two empty values, which
// action_summary reports as a failure. When something newer supersedes work off the loop, then is
// not called at all and the boxes are left to the newcomer.
void VyrnakApp::run_translation(const TranslationFacade::Operation& operation, OutputOf output_of,
                                const QString& log_label, const char* history_action, Then then) {
  output_filler->supersede();  // the action before this one ends first
  // A run while typing must not drop the keys typed meanwhile, nor take the focus with a box.
  const bool live = live_run_;
  // The failure of a live run still reaches the log and, through then, the status line.
  const auto tell = [this, live](const QString& text) {
    if (!live) desktop_.show_message(this, MessageKind::error, QStringLiteral("Error"), text);
  };
  // What the work reads and makes; shared with its thread, as this action may be superseded
  // and gone before the thread is done.
  struct Job {
    TranslationFacade::Operation operation;
    OutputOf output_of;
    std::string input;
    Options options;
    TranslationResult result;
    std::string output;
    QString shown;
  };
  std::size_t text_bytes = 0;
  bool then_ran = false;
  try {
    // Lives inside the try block, so the busy state has ended before a handler below opens its
    // message box.
    std::optional<BusyAction> busy;
    if (!live) busy.emplace();
    if (!wait_for_store()) {  // the start-up tells why
      then(std::nullopt, std::nullopt);
      return;
    }
    load_rune_font();
    // Keeps the text as it was at the start, for the word count afterwards; Input may change while
    // the work is off the loop. Only the translator's copy loses its trailing line feeds.
    const QString typed = text_of(txt_in);
    auto job = std::make_shared<Job>();
    job->operation = operation;
    job->output_of = output_of;
    job->input = strip_trailing_line_feeds(typed.toStdString());
    job->options = ui_get_options();
    // Touches the shared job and no widget, so it can run on another thread. The QString is made
    // here too, which keeps converting a large text off the event loop.
    const auto work = [job] {
      job->result = job->operation(job->input, &job->options);
      job->output = job->output_of(job->result);
      job->shown = QString::fromStdString(job->output);
    };
    // Shorter texts are translated at once on this thread; an input of exactly off_loop_from bytes
    // already goes to the other one.
    const bool on_loop = job->input.size() < off_loop_from;
    if (on_loop)
      work();
    else if (!output_filler->run_off_loop(work))
      return;  // a newer action, Clear or closing came first: this outcome is dropped
    // Taken before the output is moved into the history record. Both sides count: 3 MiB in and 6
    // MiB out make 9 MiB and pass the 8 MiB mark of LARGE_TEXT_BYTES.
    text_bytes = job->input.size() + job->output.size();
    // Runs while typing merge into one record per text being typed.
    {
      // Ends with this block, so the mark covers this one record and nothing that happens while
      // the output is filled in.
      std::optional<HistoryRecorder::AutomaticRun> automatic;
      if (live) automatic.emplace(*history);
      history->record(history_action, job->input, std::move(job->output),
                      job->options.at("rune_style"));
    }
    output_filler->fill(
        std::move(job->shown),
        [&then_ran, then, typed, job, text_bytes] {
          // Set before anything here can throw: should then itself fail, the handlers below report
          // the error without calling it a second time.
          then_ran = true;
          if (text_bytes >= LARGE_TEXT_BYTES) release_freed_memory();
          then(typed, std::move(job->result));
        },
        on_loop);
    return;
  } catch (const std::bad_alloc& error) {
    // Memory is given back first, as the log entry and the message need some themselves. This
    // handler has to precede the one for std::exception, the base class of bad_alloc, which would
    // otherwise catch it.
    release_freed_memory();
    log_.error(log_label, describe_exception(error));
    tell(QStringLiteral("Not enough memory to translate this text."));
  } catch (const std::exception& error) {
    log_.error(log_label, describe_exception(error));
    tell(printable(QString::fromUtf8(error.what())));
  } catch (...) {
    log_.error(log_label, describe_current_exception());
    tell(QStringLiteral("An unknown error occurred."));
  }
  // Only exceptions lead here; the other ways out have returned. text_bytes is still 0 if the
  // error came before the translation was done.
  if (text_bytes >= LARGE_TEXT_BYTES) release_freed_memory();
  if (!then_ran) then(std::nullopt, std::nullopt);
}

namespace {

// What the status line says after an action: "<button>: <what came of it>".
QString action_summary(const QString& action, const std::optional<QString>& input,
                       bool reads_runes = false) {
  // run_translation passes no input when it failed. Otherwise the words counted are those of
  // Input, not of the translation.
  if (!input) return action + QStringLiteral(": failed, the output was not changed");
  if (reads_runes && !holds_runes(*input))
    return action + QStringLiteral(": no runes found, the text was read as English");
  return action + QStringLiteral(": ") + words_in_words(count_words(*input));
}

}  // namespace

void VyrnakApp::on_english_to_both() {
  // Noted before the run, so typing repeats this action even if the run fails.
  live_translation->note_english_action(LiveTranslation::Action::english_to_both);
  run_translation(
      facade.translate_to_vyrnak_with_chant,
      [](const TranslationResult& result) { return vyrnak::output_block(result); },
      QStringLiteral("Both failed"), history::ACTION_BOTH,
      after_english_action(ExplainHover::Layout::both, QStringLiteral("English → Vyrnak (Both)"),
                           &VyrnakApp::on_english_to_both));
}

void VyrnakApp::on_english_to_runes() {
  live_translation->note_english_action(LiveTranslation::Action::english_to_runes);
  // Here the output is result.glyphs alone, where the Both action writes the whole output_block.
  // The layout passed to after_english_action describes that output and has to change along with
  // the function that picks it.
  run_translation(
      facade.translate_to_vyrnak, [](const TranslationResult& result) { return result.glyphs; },
      QStringLiteral("Runes failed"), history::ACTION_RUNES,
      after_english_action(ExplainHover::Layout::glyphs, QStringLiteral("English → Runes"),
                           &VyrnakApp::on_english_to_runes));
}

// Builds the follow-up of both English actions. It runs after a failure too: made is then empty,
// and the remembered texts are simply what the boxes hold at that moment.
VyrnakApp::Then VyrnakApp::after_english_action(ExplainHover::Layout layout, QString name,
                                                void (VyrnakApp::*again)()) {
  return [this, layout, name = std::move(name), again](std::optional<QString> done,
                                                       std::optional<TranslationResult> made) {
    // made is given away here and must not be used further down; the summary needs only done.
    picture_export->follow(std::move(made));
    explain_hover->explain(layout);
    // Stores the handler and not its texts, so running it again translates whatever Input holds by
    // then.
    last_english_action_ = [this, again] { (this->*again)(); };
    last_english_output_ = txt_out->toPlainText();
    last_english_input_ = txt_in->toPlainText();
    status_line->say_done(action_summary(name, done));
  };
}

// Leaves the noted English action and the last_english_ members alone, so once the runes are gone
// from Input, typing goes back to the English action used before.
void VyrnakApp::on_glyphs_to_english() {
  run_translation(
      facade.detect_and_to_english, [](const TranslationResult& result) { return result.english; },
      QStringLiteral("Glyphs->English failed"), history::ACTION_GLYPHS_TO_ENGLISH,
      [this](std::optional<QString> done, std::optional<TranslationResult> /*made*/) {
        status_line->say_done(action_summary(QStringLiteral("Runes → English"), done, true));
      });
}

// LiveTranslation::Action has no value for Roman text, so typing does not start this one.
void VyrnakApp::on_roman_to_english() {
  run_translation(
      facade.roman_to_english, [](const TranslationResult& result) { return result.english; },
      QStringLiteral("Roman->English failed"), history::ACTION_ROMAN_TO_ENGLISH,
      [this](std::optional<QString> done, std::optional<TranslationResult> /*made*/) {
        status_line->say_done(action_summary(QStringLiteral("Vyrnak Roman → English"), done));
      });
}

void VyrnakApp::on_clear_all() {
  // Comes first, as an output still being filled in would write into the emptied box.
  output_filler->supersede();
  for (QPlainTextEdit* box : {txt_in, txt_out}) replace_text(box, QString());
  status_line->say_done(QStringLiteral("Clear: both boxes are empty"));
}

// Hands the font file to the system's own opener; nothing is copied or registered here. The boxes
// get their runes through load_rune_font, whether or not the font is installed.
void VyrnakApp::on_install_font() {
  // Native separators, because the path is both shown to the user and passed to another program.
  const QString font_path = QDir::toNativeSeparators(
      QDir(program_dir_).filePath(QStringLiteral("font/") + RUNE_FONT_FILE));
  const QString title = QStringLiteral("Install Font");
  if (!QFileInfo::exists(font_path)) {
    desktop_.show_message(this, MessageKind::information, title,
                          QStringLiteral("Place NotoSansRunic-Regular.ttf here:\n") + font_path);
    return;
  }
  const FileOpener opener = file_opener_for_platform(current_platform_name());
  QString error;
  const bool started = opener.use_shell_open
                           ? desktop_.shell_open(font_path, &error)
                           : desktop_.start_detached(opener.program, {font_path}, &error);
  // One arg() call fills both places, so a "%2" inside the path is not taken for the place of the
  // error text.
  if (!started)
    desktop_.show_message(
        this, MessageKind::information, title,
        QStringLiteral("Open and install this font manually:\n%1\n\n%2").arg(font_path, error));
}

void VyrnakApp::on_open_maker_page() { desktop_.open_url(maker_page_url()); }

void VyrnakApp::_run_startup_sequence() { startup_check_->run_sequence(); }

// Works through the same update host as the start-up check, so both act on this window's controls
// and status line in one way.
void VyrnakApp::on_check_updates() { on_demand_check_->run(); }

}  // namespace vyrnak::app
