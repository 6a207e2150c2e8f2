// The program's start: a log that cannot be set up ends the start with a message and a
// non-zero status; otherwise the window is shown and the log holds the start's records.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app_identity.h"
#include "app_main.h"
#include "fake_desktop.h"
#include "main_window.h"

namespace vyrnak::app {
namespace {

int run(std::vector<std::string> arguments, test::RecordingDesktop& desktop,
        std::function<std::shared_ptr<const RuleStore>()> load_store = {}) {
  arguments.insert(arguments.begin(), "vyrnak-translator");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return run_app(static_cast<int>(arguments.size()), argv.data(), &desktop, std::move(load_store));
}

class AppStart : public testing::Test {
 protected:
  void SetUp() override {
    qunsetenv("VYRNAK_UPDATE_MANIFEST_URL");
    qunsetenv("VYRNAK_MANIFEST_URL");
    set_program_directory_override(dir_.path());
  }
  void TearDown() override { set_program_directory_override(QString()); }

  QTemporaryDir dir_;
  test::RecordingDesktop desktop_;
};

// Runs first: the process's log is set up once, by the first start that succeeds.
TEST_F(AppStart, ALogFolderThatCannotBeMadeEndsTheStart) {
  QFile blocker(dir_.filePath("LOG"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  testing::internal::CaptureStderr();
  EXPECT_EQ(run({}, desktop_), 1);
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("cannot start"), std::string::npos) << error;
  EXPECT_NE(error.find("log folder"), std::string::npos) << error;
  ASSERT_EQ(desktop_.messages.size(), 1u);
  EXPECT_EQ(desktop_.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop_.messages[0].title, APP_TITLE);
  EXPECT_TRUE(desktop_.messages[0].text.contains("log folder"));
}

TEST_F(AppStart, TheWindowIsShownAndTheLogHoldsTheStartsRecords) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--exit-when-shown"}, desktop_), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\n");
  QFile log(dir_.filePath("LOG/app.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  EXPECT_TRUE(log.readAll().contains("[ERROR] vyrnak-ui: Failed to load config.json"));
  EXPECT_TRUE(desktop_.messages.empty());
}

// The store loads once the window is up: a store that cannot be built ends the start then,
// with one box over the shown window and a non-zero status.
TEST_F(AppStart, AStoreThatCannotBeBuiltEndsTheStartOnceTheWindowIsUp) {
  struct WatchingDesktop : test::RecordingDesktop {
    std::vector<bool> window_shown;
    void show_message(QWidget* parent, MessageKind kind, const QString& title,
                      const QString& text) override {
      bool shown = false;
      for (const QWidget* widget : QApplication::topLevelWidgets())
        shown = shown || (qobject_cast<const VyrnakApp*>(widget) && widget->isVisible());
      window_shown.push_back(shown);
      RecordingDesktop::show_message(parent, kind, title, text);
    }
  } desktop;
  testing::internal::CaptureStderr();
  const int status = run({}, desktop, []() -> std::shared_ptr<const RuleStore> {
    throw std::runtime_error("the tables are \x1b[2Jgone");
  });
  const std::string error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(error.find("cannot start: The translator could not start: the tables are"),
            std::string::npos)
      << error;
  ASSERT_EQ(desktop.messages.size(), 1u);
  EXPECT_EQ(desktop.messages[0].kind, MessageKind::error);
  EXPECT_EQ(desktop.messages[0].text.toStdString(),
            "Vyrnak Translator cannot start.\n\nThe translator could not start: the tables are "
            "\\u{001B}[2Jgone");
  EXPECT_EQ(desktop.window_shown, std::vector<bool>{true});
}

}  // namespace
}  // namespace vyrnak::app
