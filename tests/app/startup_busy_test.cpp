// The start-up update check shows the busy pointer while its request waits, against a real
// server on 127.0.0.1.
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtGlobal>

#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "../version_steps.h"
#include "fake_desktop.h"
#include "main_window.h"
#include "update/startup_update.h"
#include "update/test_http_server.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;

TEST(StartupCheckBusyPointer, ShowsWhileTheRequestWaitsAndNotAfterwards) {
  // The environment overrides config.json, so a variable left set would send the check away from
  // the test server.
  for (const char* name : {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL"}) qunsetenv(name);
  test::TestHttpServer server;
  ASSERT_TRUE(server.is_listening()) << server.error().toStdString();
  // Stays empty if the request never arrives, and the comparison at the end then fails.
  std::optional<Qt::CursorShape> during_request;
  // The handler has to run outside the program's thread: a blocking queued call to one's own
  // thread would deadlock.
  server.route("/manifest.json", [&](const test::RecordedRequest&) {
    // Read on the program's thread, which waits for this answer.
    QMetaObject::invokeMethod(
        qApp,
        [&] {
          const QCursor* cursor = QApplication::overrideCursor();
          during_request = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
        },
        Qt::BlockingQueuedConnection);
    // A newer version is offered because that leads to the question whose pointer is recorded
    // below.
    return test::TestRoute::json(R"({"version": ")" +
                                 QByteArray::fromStdString(test::newer_version()) + R"("})");
  });

  QTemporaryDir dir;
  QFile config(dir.filePath("config.json"));
  ASSERT_TRUE(config.open(QIODevice::WriteOnly));
  config.write(R"({"update_manifest_url": ")" + server.url_bytes("/manifest.json") + R"("})");
  config.close();
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  std::optional<Qt::CursorShape> during_question;
  // Notes the pointer at the moment of the question, then lets the recording desktop answer as
  // usual.
  struct AskingDesktop : test::RecordingDesktop {
    std::optional<Qt::CursorShape>* seen = nullptr;
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
      const QCursor* cursor = QApplication::overrideCursor();
      *seen = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
      return RecordingDesktop::ask_yes_no(parent, title, text);
    }
  } asking;
  asking.seen = &during_question;

  VyrnakApp window(dir.path(), asking, log);
  // Set before any events are processed, as the check starts from the event loop. Both timeouts
  // are shorter than the 20 seconds of the loop below, so a stalled request ends first.
  HttpLimits limits;
  limits.wait_timeout = 5s;
  limits.overall_timeout = 10s;
  window.startup_check().limits = limits;
  window.show();
  QElapsedTimer clock;
  clock.start();
  while (!during_question && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  EXPECT_EQ(during_request, Qt::WaitCursor);
  EXPECT_EQ(during_question, Qt::ArrowCursor);  // the question is answered with the usual one
  // No override may be left behind, not even one with the ordinary arrow shape.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace vyrnak::app
