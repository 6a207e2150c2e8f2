// The program's start: a log that cannot be set up ends the start with a message and a
// non-zero status; otherwise the window is shown and the log holds the start's records.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include <gtest/gtest.h>

#include "app_identity.h"
#include "app_main.h"
#include "fake_desktop.h"

namespace vyrnak::app {
namespace {

int run(std::vector<std::string> arguments, test::RecordingDesktop& desktop) {
  arguments.insert(arguments.begin(), "vyrnak-translator");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return run_app(static_cast<int>(arguments.size()), argv.data(), &desktop);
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

}  // namespace
}  // namespace vyrnak::app
