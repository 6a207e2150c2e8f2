// The main window's way into the user's dictionaries: the Dictionary window and Remember
// This Word, from the caret, from Output's context menu and from the status line.
#include <QAction>
#include <QContextMenuEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QToolButton>

#include <functional>
#include <utility>

#include "dictionary/dictionary_window.h"
#include "dictionary/remember_word_dialog.h"
#include "explain_hover.h"
#include "main_window.h"
#include "menu_bar.h"
#include "status_explanation.h"
#include "store_loader.h"
#include "vyrnak/text.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

// Tells of each context menu event on a widget before the widget handles it.
class ContextMenuWatch : public QObject {
 public:
  ContextMenuWatch(QWidget* watched, std::function<void(const QPoint&)> told)
      : QObject(watched), told_(std::move(told)) {
    watched->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::ContextMenu) told_(static_cast<QContextMenuEvent*>(event)->pos());
    return false;
  }

 private:
  std::function<void(const QPoint&)> told_;
};

bool is_one_word(const QString& text) {
  if (text.isEmpty()) return false;
  for (const QChar ch : text)
    if (!ch.isLetter()) return false;
  return true;
}

}  // namespace

void VyrnakApp::_build_dictionary_actions() {
  dictionary_action = new QAction(QStringLiteral("D&ictionary…"), this);
  dictionary_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  connect(dictionary_action, &QAction::triggered, this, &VyrnakApp::on_dictionary);
  remember_action = new QAction(QStringLiteral("&Remember This Word…"), this);
  remember_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  connect(remember_action, &QAction::triggered, this, [this] { on_remember_word(); });
  // In the Tools menu, after the check of the dictionaries.
  QMenu* tools = menus->tools_menu;
  tools->insertSeparator(menus->open_program_folder);
  tools->insertActions(menus->open_program_folder, {dictionary_action, remember_action});
  tools->insertSeparator(menus->open_program_folder);

  // On Output's context menu, on a word that an action explained: the word where the menu
  // was asked for. Elsewhere the menu stays Cut, Copy and Paste.
  remember_menu_action = new QAction(QStringLiteral("Remember This Word…"), this);
  connect(remember_menu_action, &QAction::triggered, this,
          [this] { on_remember_word(context_menu_position_); });
  if (auto* menu = txt_out->findChild<QMenu*>()) {
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    for (QWidget* watched : {static_cast<QWidget*>(txt_out), txt_out->viewport()})
      new ContextMenuWatch(watched, [this, menu, separator, watched](const QPoint& at) {
        const QPoint in_viewport = txt_out->viewport()->mapFrom(watched, at);
        context_menu_position_ = txt_out->cursorForPosition(in_viewport).position();
        const bool on_word =
            explain_hover->hit_at(*context_menu_position_) ||
            (*context_menu_position_ > 0 && explain_hover->hit_at(*context_menu_position_ - 1));
        menu->removeAction(separator);
        menu->removeAction(remember_menu_action);
        if (on_word) menu->addActions({separator, remember_menu_action});
      });
  }

  // In the status line, beside the explanation of a word.
  auto* key = new QToolButton(status_line);
  key->setObjectName(QStringLiteral("rememberWordKey"));
  key->setText(QStringLiteral("Remember This Word… (Ctrl+R)"));
  key->setAutoRaise(true);
  key->setVisible(false);
  connect(key, &QToolButton::clicked, remember_action, &QAction::trigger);
  status_line->addPermanentWidget(key);
  explain_hover->on_explained = [key, told = explain_hover->on_explained](const QString& text) {
    if (told) told(text);
    key->setVisible(!text.isEmpty());
  };
}

void VyrnakApp::on_dictionary() {
  if (!dictionary_window_) {
    if (!wait_for_store()) return;
    const auto store = _store_handle();
    dictionary_window_ = new DictionaryWindow(store->remembered_path, store->common_path, this);
    dictionary_window_->on_saved = [this] { _dictionaries_saved(true); };
  }
  dictionary_window_->show();
  dictionary_window_->raise();
  dictionary_window_->activateWindow();
}

void VyrnakApp::on_remember_word(std::optional<int> position) {
  if (!wait_for_store()) return;
  std::optional<ExplainHover::Hit> hit;
  if (position) {
    hit = explain_hover->hit_at(*position);
    if (!hit && *position > 0) hit = explain_hover->hit_at(*position - 1);
  } else {
    hit = explain_hover->hit_at_caret();
  }
  QString english;
  QString roman;
  if (hit) {
    english = hit->english.trimmed();
    // A word is kept in lower case, with its Roman without the sentence's marks.
    if (is_one_word(english)) {
      english = english.toLower();
      roman = QString::fromStdString(_store()._translate_word_forward(english.toStdString()).out);
    } else {
      roman = hit->roman;
    }
  }
  const auto store = _store_handle();
  RememberWordDialog dialog(english, roman, store->remembered_path, store->common_path, this);
  int result = 0;
  if (on_remember_dialog) {
    on_remember_dialog(dialog);
    result = dialog.result();
  } else {
    result = dialog.exec();
  }
  if (result != QDialog::Accepted) return;
  _reload_store();
  _dictionaries_saved();
}

void VyrnakApp::_dictionaries_saved(bool from_dictionary_window) {
  if (!from_dictionary_window && dictionary_window_ && !dictionary_window_->modified())
    dictionary_window_->reload();
  if (last_english_action_ && txt_out->toPlainText() == last_english_output_ &&
      txt_in->toPlainText() == last_english_input_)
    last_english_action_();
}

}  // namespace vyrnak::app
