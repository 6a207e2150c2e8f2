// The waits of the update checks under a real X server and window manager (Xvfb and openbox,
// started by run-under-openbox): Escape is a real key press (xdotool, through XTEST) and
// the close is the window manager's own (wmctrl asks openbox, which sends WM_DELETE_WINDOW).
// Every wait is bounded generously and polled; no duration is asserted, the ones measured are
// printed.
#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_desktop.h"
#include "main_window.h"
#include "update/on_demand_update.h"
#include "update/startup_update.h"
#include "update/test_http_server.h"
#include "update/update_test_support.h"

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::TestHttpServer;
using test::TestRoute;

// Generous, for a loaded machine: each is only ever reached when something is wrong.
constexpr int BOUND_MS = 30000;

// Where the program waits when the key or the close comes.
enum class Wait { startup_manifest, manifest, download, signature };
enum class Action { escape, close };

struct WaitCase {
  const char* name;
  Wait wait;
  Action action;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
};

// Runs a tool that talks to the X server; false when it failed.
bool run_tool(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(BOUND_MS)) return false;
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString x_id(const QWidget* widget) { return QString::number(widget->winId()); }

QProgressDialog* shown_progress_dialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<QProgressDialog*>(w); dialog && dialog->isVisible())
      return dialog;
  return nullptr;
}

class UnderWindowManager : public ::testing::TestWithParam<WaitCase> {
 protected:
  static void SetUpTestSuite() {
    keys_dir_ = std::make_unique<QTemporaryDir>();
    keys_ = test::make_minisign_keys(keys_dir_->path().toStdString(), "release");
  }
  static void TearDownTestSuite() { keys_dir_.reset(); }

  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "run through run-under-openbox";
    ASSERT_TRUE(server_.is_listening()) << server_.error().toStdString();
    ASSERT_TRUE(dir_.isValid());
    const fs::path root = dir_.path().toStdString();
    program_dir_ = root / "program";
    fs::create_directories(program_dir_);
    fs::create_directories(root / "tmp");
    marker_ = root / "installer-ran.txt";
    ASSERT_TRUE(log_.setup(QString::fromStdString((program_dir_ / "LOG").string())));
    saved_tmpdir_ = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString((root / "tmp").string()));
    qunsetenv("VYRNAK_MANIFEST_URL");
    qunsetenv("VYRNAK_UPDATE_PUBLIC_KEY");
    qunsetenv("VYRNAK_MAKER_HOST");
  }

  void TearDown() override {
    window_.reset();
    qunsetenv("VYRNAK_UPDATE_MANIFEST_URL");
    if (saved_tmpdir_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", saved_tmpdir_);
  }

  std::string url(const char* path) const { return server_.url(path).toString().toStdString(); }

  // The manifest offers 6.2.0, whose installer and signature are served; the path of the wait
  // under test never answers.
  void serve(const char* stalled) {
    const std::string installer = test::marker_script(marker_);
    const fs::path staged = program_dir_.parent_path() / "Setup.exe";
    test::write_bytes(staged, installer);
    const std::string signature = test::minisign_sign(keys_, staged, "version:6.2.0");
    server_.route("/startup.json", TestRoute::json(R"({"version": "6.1.0"})"));
    server_.route("/manifest.json",
                  TestRoute::json(QByteArray::fromStdString(
                      R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})")));
    TestRoute file;
    file.body = QByteArray::fromStdString(installer);
    server_.route("/r/Setup.exe", file);
    TestRoute sig;
    sig.body = QByteArray::fromStdString(signature);
    server_.route("/r/Setup.exe.minisig", sig);
    server_.route(stalled, [this](const test::RecordedRequest&) {
      stalled_request_seen_ = true;
      TestRoute stall;
      stall.stall = true;
      return stall;
    });
    nlohmann::ordered_json config = {{"maker_host", url("")},
                                     {"update_manifest_url", url("/manifest.json")},
                                     {"update_public_key", keys_.public_key}};
    test::write_bytes(program_dir_ / "config.json", config.dump());
  }

  static QString log_text(const fs::path& program_dir) {
    const fs::path log = program_dir / "LOG" / "app.log";
    return fs::exists(log) ? QString::fromStdString(test::read_bytes(log)) : QString();
  }

  static inline std::unique_ptr<QTemporaryDir> keys_dir_;
  static inline test::MinisignKeys keys_;

  TestHttpServer server_;
  QTemporaryDir dir_;
  fs::path program_dir_, marker_;
  QByteArray saved_tmpdir_;
  test::RecordingDesktop desktop_;
  AppLog log_;
  std::unique_ptr<VyrnakApp> window_;
  std::atomic<bool> stalled_request_seen_ = false;
};

// Escape cancels the wait: the check ends without a box and the window is usable again. The
// window manager's close ends the program, as a close ends it outside the waits.
TEST_P(UnderWindowManager, EscapeCancelsTheWaitAndTheCloseEndsTheProgram) {
  const WaitCase& c = GetParam();
  const char* stalled = c.wait == Wait::startup_manifest ? "/startup.json"
                        : c.wait == Wait::manifest       ? "/manifest.json"
                        : c.wait == Wait::download       ? "/r/Setup.exe"
                                                         : "/r/Setup.exe.minisig";
  serve(stalled);
  qputenv("VYRNAK_UPDATE_MANIFEST_URL", server_.url_bytes("/startup.json"));

  window_ =
      std::make_unique<VyrnakApp>(QString::fromStdString(program_dir_.string()), desktop_, log_);
  VyrnakApp& window = *window_;
  // The real waits of 15 s: neither the key nor the close may wait for them.
  window.startup_check().limits = {};
  window.startup_check().cancel_after = 100ms;
  window.on_demand_check().tuning.manifest = {};
  window.on_demand_check().tuning.cancel_after = 100ms;
  window.on_demand_check().tuning.download.wait_timeout = 15s;
  window.on_demand_check().tuning.signature.wait_timeout = 15s;
  window.show();

  bool check_ended = false;
  QTimer starter;
  if (c.wait != Wait::startup_manifest) {
    // Once the start-up check is over, the on-demand check from the footer button.
    QObject::connect(&starter, &QTimer::timeout, &window, [&] {
      if (!window.update_btn->isEnabled()) return;
      starter.stop();
      window.on_check_updates();
      check_ended = true;
      QCoreApplication::exit(0);
    });
    starter.start(20);
  }

  // Yes in the update dialog; then, once the wait has begun and its progress dialog is the
  // active window, the key or the close.
  QElapsedTimer since_action;
  bool acted = false;
  bool tool_failed = false;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, &window, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<UpdateDialog*>(w); dialog && dialog->isVisible())
        dialog->yes_button()->click();
    if (acted || !stalled_request_seen_) return;
    QProgressDialog* progress = shown_progress_dialog();
    if (progress == nullptr || QApplication::activeWindow() != progress) return;
    if (c.wait == Wait::signature && !progress->labelText().startsWith("Checking the signature"))
      return;
    acted = true;
    since_action.start();
    tool_failed = c.action == Action::escape ? !run_tool("xdotool", {"key", "Escape"})
                                             : !run_tool("wmctrl", {"-i", "-c", x_id(&window)});
  });
  driver.start(20);

  QTimer ended;
  if (c.wait == Wait::startup_manifest && c.action == Action::escape) {
    // The start-up sequence ends with the controls enabled again.
    QObject::connect(&ended, &QTimer::timeout, &window, [&] {
      if (acted && window.update_btn->isEnabled()) {
        check_ended = true;
        QCoreApplication::exit(0);
      }
    });
    ended.start(10);
  }
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(2); });
  watchdog.start(2 * BOUND_MS);

  const int status = QApplication::exec();
  const qint64 ms = acted ? since_action.elapsed() : -1;
  driver.stop();
  std::printf("%s: %s after %lld ms\n", c.name,
              c.action == Action::escape ? "the wait ended" : "the program ended",
              static_cast<long long>(ms));
  ASSERT_TRUE(acted) << "the wait's progress dialog never became the active window";
  ASSERT_FALSE(tool_failed) << "xdotool or wmctrl failed";
  ASSERT_EQ(status, 0) << (c.action == Action::escape ? "Escape did not end the wait"
                                                      : "the close did not end the program");
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_TRUE(desktop_.questions.empty());
  EXPECT_TRUE(desktop_.started.empty());
  EXPECT_FALSE(fs::exists(marker_));
  EXPECT_FALSE(log_text(program_dir_).contains("[ERROR]")) << log_text(program_dir_).toStdString();
  if (c.action == Action::escape) {
    EXPECT_TRUE(check_ended);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.update_btn->isEnabled());
    EXPECT_EQ(shown_progress_dialog(), nullptr);
    EXPECT_TRUE(window.statusBar()->currentMessage().isEmpty());
  } else {
    EXPECT_FALSE(window.isVisible());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Waits, UnderWindowManager,
    ::testing::Values(WaitCase{"startup_manifest_escape", Wait::startup_manifest, Action::escape},
                      WaitCase{"startup_manifest_close", Wait::startup_manifest, Action::close},
                      WaitCase{"manifest_escape", Wait::manifest, Action::escape},
                      WaitCase{"manifest_close", Wait::manifest, Action::close},
                      WaitCase{"download_escape", Wait::download, Action::escape},
                      WaitCase{"download_close", Wait::download, Action::close},
                      WaitCase{"signature_escape", Wait::signature, Action::escape},
                      WaitCase{"signature_close", Wait::signature, Action::close}),
    [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vyrnak::app
