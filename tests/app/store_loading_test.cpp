// The translation store loads on a thread of its own while the window is up: an action asked
// for before it is ready waits for it with the busy pointer and then runs on the texts as they
// were, and a window closed meanwhile goes without waiting. The load is held back by a gate
// that the test opens when the window has begun to wait.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "dictionary/dictionary_window.h"
#include "fake_desktop.h"
#include "live_translation.h"
#include "main_window.h"
#include "menu_bar.h"
#include "store_loader.h"
#include "update_addresses.h"
#include "vyrnak/translator.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;

// Holds the load back until opened.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

class StoreLoading : public testing::Test {
 protected:
  void SetUp() override {
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    // What the window would show once the store is ready: the process's own store, built here.
    static_cast<void>(vyrnak::_store_handle());
    loader_.on_wait = [this] {
      const QCursor* cursor = QApplication::overrideCursor();
      cursor_at_wait_ = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
      output_at_wait_ = window_ ? window_->txt_out->toPlainText() : QString();
      gate_.open();
    };
    loader_.start();
    window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
    window_->show();
    // The start-up sequence runs 10 ms after construction and switches the translator on.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window_->update_btn->isEnabled(); }, 5000));
    ASSERT_FALSE(loader_.done());
  }
  void TearDown() override {
    window_.reset();
    gate_.open();  // a failed test must not leave the load held
  }

  Gate gate_;
  StoreLoader loader_{[this] {
    gate_.pass();
    return vyrnak::_store_handle();
  }};
  std::optional<Qt::CursorShape> cursor_at_wait_;
  QString output_at_wait_;
  QTemporaryDir dir_;
  AppLog log_;
  test::RecordingDesktop desktop_;
  std::unique_ptr<VyrnakApp> window_;
};

const Options STANDARD{{"rune_style", "standard"}};

struct EarlyAction {
  const char* name;
  const char* input;
  std::function<void(VyrnakApp&)> ask;
  std::function<std::string(std::string_view)> expected;
};

void PrintTo(const EarlyAction& row, std::ostream* out) { *out << row.name; }

class ActionBeforeTheStore : public StoreLoading,
                             public testing::WithParamInterface<EarlyAction> {};

TEST_P(ActionBeforeTheStore, WaitsWithTheBusyPointerAndRunsOnTheTextAsAsked) {
  const EarlyAction& row = GetParam();
  window_->txt_in->setPlainText(QString::fromUtf8(row.input));
  window_->txt_out->setPlainText(QStringLiteral("previous result"));
  row.ask(*window_);
  // A menu entry clicks its button once the menu has closed, from the event loop.
  ASSERT_TRUE(QTest::qWaitFor([this] { return loader_.done(); }, 5000));
  EXPECT_EQ(cursor_at_wait_, Qt::WaitCursor);
  EXPECT_EQ(output_at_wait_, QStringLiteral("previous result"));  // the action had not run yet
  EXPECT_EQ(window_->txt_out->toPlainText().toStdString(), row.expected(row.input));
  EXPECT_EQ(window_->txt_in->toPlainText(), QString::fromUtf8(row.input));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(desktop_.messages.empty());
}

std::string both_of(std::string_view text) {
  return output_block(translate_to_vyrnak_with_chant(text, &STANDARD));
}

INSTANTIATE_TEST_SUITE_P(
    Window, ActionBeforeTheStore,
    testing::Values(
        EarlyAction{"both_button", "The night is dark\n\nand full of law.",
                    [](VyrnakApp& window) { window._translator_buttons[0]->click(); }, both_of},
        EarlyAction{"runes_button", "Hello world",
                    [](VyrnakApp& window) { window._translator_buttons[1]->click(); },
                    [](std::string_view in) { return translate_to_vyrnak(in, &STANDARD).glyphs; }},
        EarlyAction{"runes_to_english_button", "ᚲᛚᚨᛗᛖ",
                    [](VyrnakApp& window) { window._translator_buttons[2]->click(); },
                    [](std::string_view) { return std::string("klame"); }},
        EarlyAction{"roman_to_english_button", "clame",
                    [](VyrnakApp& window) { window._translator_buttons[3]->click(); },
                    [](std::string_view) { return std::string("claim"); }},
        EarlyAction{"both_menu_entry", "The old power speaks of law",
                    [](VyrnakApp& window) { window.menus->to_both->trigger(); }, both_of},
        EarlyAction{"ctrl_return_in_input", "Beware the night",
                    [](VyrnakApp& window) {
                      QTest::keyClick(window.txt_in, Qt::Key_Return, Qt::ControlModifier);
                    },
                    both_of}),
    [](const testing::TestParamInfo<EarlyAction>& info) { return std::string(info.param.name); });

TEST_F(StoreLoading, TranslateAsYouTypeBeforeTheStoreRunsOnceItIsReady) {
  window_->live_translation->set_delay(1ms);
  window_->translate_as_you_type_action()->setChecked(true);
  window_->txt_in->setPlainText(QStringLiteral("The old power"));
  ASSERT_TRUE(QTest::qWaitFor([this] { return !window_->txt_out->toPlainText().isEmpty(); }, 5000));
  EXPECT_TRUE(loader_.done());
  EXPECT_EQ(cursor_at_wait_, Qt::WaitCursor);
  EXPECT_EQ(window_->txt_out->toPlainText().toStdString(), both_of("The old power"));
}

TEST_F(StoreLoading, TheDictionaryWindowOpensOnceTheStoreIsReady) {
  window_->dictionary_action->trigger();
  EXPECT_TRUE(loader_.done());
  EXPECT_EQ(cursor_at_wait_, Qt::WaitCursor);
  ASSERT_NE(window_->dictionary_window(), nullptr);
  EXPECT_TRUE(window_->dictionary_window()->isVisible());
}

TEST_F(StoreLoading, RememberThisWordAsksOnceTheStoreIsReady) {
  bool asked = false;
  window_->on_remember_dialog = [this, &asked](QDialog& dialog) {
    asked = loader_.done();
    dialog.reject();
  };
  window_->remember_action->trigger();
  EXPECT_TRUE(asked);
  EXPECT_EQ(cursor_at_wait_, Qt::WaitCursor);
}

TEST_F(StoreLoading, AWindowClosedDuringTheLoadGoesWithoutWaitingAndIsNotTold) {
  bool told = false;
  loader_.when_done(window_.get(), [&told] { told = true; });
  loader_.on_wait = nullptr;
  window_->close();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_FALSE(loader_.done());  // closing did not wait for the load
  window_.reset();
  gate_.open();
  loader_.wait();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(told);
  EXPECT_FALSE(loader_.failure());
}

TEST(StoreLoader, AFailedLoadIsToldOnceWithItsReason) {
  StoreLoader loader([]() -> std::shared_ptr<const RuleStore> {
    throw std::runtime_error("no memory for \x1b[31mthe tables");
  });
  int told = 0;
  loader.when_done(qApp, [&told] { ++told; });
  EXPECT_FALSE(wait_for_store());
  ASSERT_TRUE(loader.done());
  EXPECT_EQ(loader.failure().value_or(QString()).toStdString(),
            "no memory for \\u{001B}[31mthe tables");
  EXPECT_TRUE(QTest::qWaitFor([&told] { return told > 0; }, 5000));
  // Asked again after the end: told at once, from the event loop.
  loader.when_done(qApp, [&told] { ++told; });
  EXPECT_TRUE(QTest::qWaitFor([&told] { return told > 1; }, 5000));
  QCoreApplication::processEvents();
  EXPECT_EQ(told, 2);
}

TEST(StoreLoader, WithoutALoaderTheStoreIsUsedAsBuiltOnFirstUse) {
  ASSERT_EQ(StoreLoader::current(), nullptr);
  EXPECT_TRUE(wait_for_store());
}

}  // namespace
}  // namespace vyrnak::app
