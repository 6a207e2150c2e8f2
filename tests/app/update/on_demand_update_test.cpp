// The on-demand update check end to end: a real HTTP server on 127.0.0.1, real minisign
// signatures, real archives, the real update dialog driven from a timer, and an installer that
// is really started (a script that writes a marker file). Message boxes go to a fake desktop.
#include "update/on_demand_update.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTimer>

#include <functional>
#include <memory>

#include <nlohmann/json.hpp>

#include "fake_desktop.h"
#include "main_window.h"
#include "printable.h"
#include "test_http_server.h"
#include "test_update_host.h"
#include "update/update_files.h"
#include "update_test_support.h"
#include "window_system.h"

namespace vyrnak::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::MinisignKeys;
using test::read_bytes;
using test::TestHttpServer;
using test::TestRoute;
using test::write_bytes;
using test::ZipEntry;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// expect_only_box compares the title of a message box with this text.
const QString UPDATE = QStringLiteral("Update");

// The User-Agent, written out from the program's version.
QByteArray our_user_agent() {
  // Assembled here by hand, so that comparing it with update_user_agent() checks the program's
  // text against a second source and not against itself.
  return QByteArray("VyrnakTranslator/") + CURRENT_VERSION + QByteArray(" (Windows)");
}

// Records what a real start would do and then really starts the program.
class StartingDesktop : public test::RecordingDesktop {
 public:
  // The base class decides first. When it reports failure, as it does with start_fails set, no
  // process is created and its error text stands. Otherwise the start is on record before the
  // program really runs, so a test can check both the recorded path and what the script wrote.
  bool start_detached(const QString& program, const QStringList& arguments,
                      QString* error) override {
    if (!RecordingDesktop::start_detached(program, arguments, error)) return false;
    return RealDesktop().start_detached(program, arguments, error);
  }
};

// What DialogDriver does with the dialog. The two yes_then_cancel values click Yes and then press
// Cancel in the progress dialog: the first at the earliest sight of that dialog, the second only
// once its label shows the signature check, so that the download itself runs to its end.
enum class Answer { yes, no, close, yes_then_cancel, yes_then_cancel_signature_check };

// Compared for equality with the progress dialog's label. If the program's wording changes and
// this does not, signature_check_shown stays false and yes_then_cancel_signature_check never
// presses Cancel.
const QString SIGNATURE_CHECK_TEXT = QStringLiteral("Checking the signature…");

// What the dialog looked like when it was shown.
struct DialogSeen {
  bool shown = false;
  QString title;
  QString message;
  bool modal = false;
  bool fixed_size = false;
  QPoint position;
  // Calculated with update_dialog_position from the window's place and size at the moment the
  // dialog was seen, so a window placed elsewhere by the platform does not upset the comparison.
  QPoint expected_position;
  Qt::CursorShape window_cursor = Qt::ArrowCursor;
  bool yes_right_of_no = false;
  bool progress_shown = false;
  bool signature_check_shown = false;  // the progress dialog's text, with its Cancel usable
  QRect frame;
  QRect screen;  // the available area of the dialog's screen
};

// Answers the update dialog (and, on request, cancels the download) from a timer.
class DialogDriver {
 public:
  // The optional before_answer runs after the dialog has been recorded and before the button is
  // clicked, while the dialog is still open. The Patch Notes test uses it to click the link.
  DialogDriver(QWidget& window, Answer answer,
               std::function<void(UpdateDialog&)> before_answer = {})
      : window_(window), answer_(answer), before_answer_(std::move(before_answer)) {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }
  const DialogSeen& seen() const { return seen_; }

 private:
  // Runs on each timer tick and looks through the visible top-level windows. The update dialog is
  // recorded and answered once; a progress dialog is looked at again on each tick, since its label
  // changes from download to signature check while it stays open.
  void poll() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (auto* dialog = dynamic_cast<UpdateDialog*>(w); dialog && !answered_) {
        // Set before anything else is done with the dialog, so that a tick arriving while the
        // callback or the click is still being handled does not answer a second time.
        answered_ = true;
        record(*dialog);
        if (before_answer_) before_answer_(*dialog);
        if (answer_ == Answer::no)
          dialog->no_button()->click();
        else if (answer_ == Answer::close)
          dialog->close();  // as the window manager's close button does
        else
          dialog->yes_button()->click();
        // The loop walks a list of pointers taken before the click, and the click can change which
        // windows exist, so the rest of that list is not looked at any more.
        return;
      }
      // The object name tells the download's progress dialog from any other. Without that name,
      // progress_shown stays false and neither cancelling answer does anything.
      if (auto* progress = qobject_cast<QProgressDialog*>(w);
          progress && progress->objectName() == "downloadProgress") {
        seen_.progress_shown = true;
        auto* cancel = progress->findChild<QPushButton*>();
        const bool checking = progress->labelText() == SIGNATURE_CHECK_TEXT;
        // A Cancel button that is hidden or disabled does not count: the flag says that the user
        // could have stopped the signature check, not merely that the text was there.
        if (checking && cancel && cancel->isVisible() && cancel->isEnabled())
          seen_.signature_check_shown = true;
        // With yes_then_cancel the label does not matter, so the click comes on the first tick
        // that finds the dialog, normally during the download.
        if (cancel && (answer_ == Answer::yes_then_cancel ||
                       (checking && answer_ == Answer::yes_then_cancel_signature_check)))
          cancel->click();
      }
    }
  }

  void record(UpdateDialog& d) {
    seen_.shown = true;
    seen_.title = d.windowTitle();
    seen_.message = d.message_label()->text();
    // isModal() is also true for a dialog that blocks only its parent window, so the modality is
    // compared with ApplicationModal as well.
    seen_.modal = d.isModal() && d.windowModality() == Qt::ApplicationModal;
    // A widget whose smallest and largest sizes are equal cannot be resized by the user, which is
    // also the state that setFixedSize leaves behind.
    seen_.fixed_size = d.minimumSize() == d.maximumSize();
    seen_.position = d.pos();
    // Unlike geometry(), the frame includes the window manager's decoration, so the test for
    // staying on the screen covers the title bar too.
    seen_.frame = d.frameGeometry();
    seen_.screen = d.screen()->availableGeometry();
    seen_.expected_position =
        update_dialog_position(window_.mapToGlobal(QPoint(0, 0)), window_.size(), d.size());
    seen_.window_cursor = window_.cursor().shape();
    // Strictly greater than the right edge of No: the buttons must stand side by side without
    // overlapping, not merely start at different places.
    seen_.yes_right_of_no = d.yes_button()->geometry().left() > d.no_button()->geometry().right();
  }

  QWidget& window_;
  Answer answer_;
  std::function<void(UpdateDialog&)> before_answer_;
  QTimer timer_;
  bool answered_ = false;
  DialogSeen seen_;
};

// Polls a condition while keeping the event loop turning, so timers and queued calls still run.
// The condition is tested before the first wait, so one that already holds returns true at once.
// On time-out the result is false, and the caller has to check it. A turn handles events for at
// most about 20 ms, so the limit can be overshot slightly.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

TestRoute bytes_route(const std::string& content) {
  TestRoute route;
  route.body = QByteArray::fromStdString(content);
  return route;
}

class OnDemandUpdate : public ::testing::Test {
 protected:
  // Key pairs are made once for a suite and not for each test. The members are static and inline,
  // so each parameterised suite derived from this fixture runs this again and replaces them with a
  // new folder and new keys. Nothing may therefore hold on to a key from one suite to the next.
  static void SetUpTestSuite() {
    keys_dir_ = std::make_unique<QTemporaryDir>();
    keys_ = test::make_minisign_keys(keys_dir_->path().toStdString(), "release");
    // A second, equally valid pair. Its signatures are well formed and verify against their own
    // key, so a refusal can only come from comparing with the configured key.
    other_keys_ = test::make_minisign_keys(keys_dir_->path().toStdString(), "stranger");
  }
  static void TearDownTestSuite() { keys_dir_.reset(); }

  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so tests can rely on a listening
    // server and an existing folder.
    ASSERT_TRUE(server_.is_listening()) << server_.error().toStdString();
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    program_dir_ = root_ / "program";
    temp_dir_ = root_ / "tmp";
    staging_ = root_ / "staging";
    fs::create_directories(program_dir_);
    fs::create_directories(temp_dir_);
    fs::create_directories(staging_);
    marker_ = root_ / "installer-ran.txt";
    // The log goes into the program folder of this test, where log_text() reads it back as
    // app.log.
    ASSERT_TRUE(log_.setup(QString::fromStdString((program_dir_ / "LOG").string())));

    // The update folder goes below this test's own folder.
    saved_tmpdir_ = qgetenv("TMPDIR");
    // Qt takes its temporary folder from TMPDIR on Unix, so update folders land in temp_dir_. That
    // is what lets update_folder() and expect_nothing_started() inspect everything the check
    // leaves there.
    qputenv("TMPDIR", QByteArray::fromStdString(temp_dir_.string()));
    // The start-up check reads the environment first: point it at an up-to-date manifest,
    // which also shows that the on-demand check looks elsewhere.
    qputenv("VYRNAK_UPDATE_MANIFEST_URL", server_.url_bytes("/startup.json"));
    // A key or maker host set in the developer's shell would take part in the tests, so both
    // variables are cleared and the values in config.json count.
    qunsetenv("VYRNAK_UPDATE_PUBLIC_KEY");
    qunsetenv("VYRNAK_MAKER_HOST");
    server_.route("/startup.json", TestRoute::json(QByteArray(R"({"version": ")") + APP_VERSION +
                                                   QByteArray(R"("})")));
  }

  void TearDown() override {
    // The windows go first, while the environment, the desktop, the log and the server they were
    // set up with are all still in place.
    window_.reset();
    real_window_.reset();
    qunsetenv("VYRNAK_UPDATE_MANIFEST_URL");
    qunsetenv("VYRNAK_MANIFEST_URL");
    // A null array means TMPDIR was not set before the test. It is then removed again and not set
    // to an empty text, which would be a different environment for the next test.
    if (saved_tmpdir_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", saved_tmpdir_);
  }

  // With an empty path this gives the server's base address, which serves as the maker's host in
  // config.json and replaces "{base}" in the address table.
  std::string url(const char* path) const { return server_.url(path).toString().toStdString(); }

  // config.json with the manifest address, the maker's host (this server) and the key.
  void write_config(const std::string& public_key, bool with_manifest_url = true) {
    // Pointing maker_host at the test server makes the built-in default addresses for installer
    // and notes lead here too, so tests can leave them out of the manifest. An empty key is left
    // out of the file altogether, which is how "no key configured" is set up.
    nlohmann::ordered_json config = {{"maker_host", url("")}};
    if (with_manifest_url) config["update_manifest_url"] = url("/manifest.json");
    if (!public_key.empty()) config["update_public_key"] = public_key;
    write_bytes(program_dir_ / "config.json", config.dump());
  }

  // The check behind a shown test host, with short waits.
  test::TestUpdateHost& open_window(const std::string& public_key = keys_.public_key) {
    write_config(public_key);
    window_ = std::make_unique<test::TestUpdateHost>(QString::fromStdString(program_dir_.string()),
                                                     desktop_, log_);
    shorten_waits(window_->on_demand.tuning);
    window_->show();
    return *window_;
  }

  // The real window, its start-up sequence finished, for what the window itself does around
  // the check.
  VyrnakApp& open_real_window(const std::string& public_key = keys_.public_key) {
    write_config(public_key);
    real_window_ =
        std::make_unique<VyrnakApp>(QString::fromStdString(program_dir_.string()), desktop_, log_);
    // Waits and installed version are set before show(), so they are in place before the start-up
    // sequence or a test can use them. The fixed installed version keeps the comparison with 6.2.0
    // independent of the program's real version.
    shorten_waits(real_window_->on_demand_check().tuning);
    real_window_->on_demand_check().installed_version =
        QString::fromUtf8(test::TEST_INSTALLED_VERSION);
    real_window_->show();
    // The update button is enabled only when the start-up sequence is over; starting the on-demand
    // check earlier would mix the two. EXPECT is used because the ASSERT macros return without a
    // value and so cannot stand in a function that returns a reference.
    EXPECT_TRUE(wait_for([&] { return real_window_->update_btn->isEnabled(); }));
    return *real_window_;
  }

  // Five seconds bound a hanging test without hurrying a slow machine. Tests that need a time-out
  // to happen set a shorter value of their own afterwards.
  static void shorten_waits(OnDemandCheck::Tuning& tuning) {
    tuning.manifest.wait_timeout = 5s;
    tuning.download.wait_timeout = 5s;
    tuning.signature.wait_timeout = 5s;
  }

  void serve_manifest(const std::string& json) {
    server_.route("/manifest.json", TestRoute::json(QByteArray::fromStdString(json)));
  }

  // The minisign signature file of content.
  std::string signature_of(const std::string& content,
                           const std::string& trusted_comment = "version:6.2.0",
                           const MinisignKeys& keys = keys_) {
    // The signing helper works on a file, so the content is written out first. The counter gives
    // each staged file a new name, so two signatures made in one test never share an input file;
    // zip_bytes draws on the same counter.
    const fs::path staged = staging_ / ("file" + std::to_string(++staged_count_));
    write_bytes(staged, content);
    return test::minisign_sign(keys, staged, trusted_comment);
  }

  // Serves content at path and its signature at path + ".minisig".
  void serve_signed(const std::string& path, const std::string& content,
                    const std::string& trusted_comment = "version:6.2.0",
                    const MinisignKeys& keys = keys_) {
    // Both routes are replaced on each call, so nothing remains from an earlier row of a table.
    // Tests that need a faulty download call this first and then replace just the content route,
    // keeping the valid signature.
    serve_signature(path, signature_of(content, trusted_comment, keys));
    server_.route(QString::fromStdString(path), bytes_route(content));
  }
  void serve_signature(const std::string& path, const std::string& signature) {
    server_.route(QString::fromStdString(path + ".minisig"), bytes_route(signature));
  }

  std::string zip_bytes(const std::vector<ZipEntry>& entries) {
    // The archive is built in the staging folder, outside temp_dir_, so it does not count as
    // something the check left behind.
    const fs::path archive = staging_ / ("archive" + std::to_string(++staged_count_) + ".zip");
    test::write_zip(archive, entries);
    return read_bytes(archive);
  }

  std::string installer_script() const { return test::marker_script(marker_); }

  // The one update folder made by the check.
  fs::path update_folder() const {
    // More than one folder fails the expectation, which shows that a run creates a single one.
    // With none found, the empty path returned makes the caller's later file checks fail and not
    // crash.
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(temp_dir_)) found.push_back(e.path());
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? fs::path() : found.front();
  }

  std::vector<QString> update_texts() const {
    std::vector<QString> out;
    for (const auto& m : desktop_.messages) {
      EXPECT_EQ(m.title, UPDATE);
      out.push_back(m.text);
    }
    return out;
  }

  void expect_only_box(MessageKind kind, const QString& text_start) {
    // The ASSERT guards the element accesses below. An empty text_start matches any text; callers
    // pass it when they compare the complete text themselves.
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].kind, kind);
    EXPECT_EQ(desktop_.messages[0].title, UPDATE);
    EXPECT_THAT(desktop_.messages[0].text.toStdString(), StartsWith(text_start.toStdString()));
  }

  // Uses window_, so it is for tests that went through open_window, not for those with the real
  // window. It states the outcome shared by failure and cancellation: no start recorded, no script
  // run, window still open with its normal pointer, temporary folder empty.
  void expect_nothing_started() {
    EXPECT_TRUE(desktop_.started.empty());
    EXPECT_FALSE(fs::exists(marker_));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->cursor().shape(), Qt::ArrowCursor);  // the pointer is given back
    // Nothing the server sent is left behind: the update folder went with all in it.
    EXPECT_TRUE(fs::is_empty(temp_dir_)) << fs::directory_iterator(temp_dir_)->path();
  }

  std::string log_text() const {
    const fs::path log = program_dir_ / "LOG" / "app.log";
    // A log that was never written reads as an empty text, so a test can ask for its size before
    // the first record.
    return fs::exists(log) ? read_bytes(log) : std::string();
  }

  static inline std::unique_ptr<QTemporaryDir> keys_dir_;
  // Static so that signature_of and open_window can use keys_ as a default argument, which is
  // evaluated anew at each call.
  static inline MinisignKeys keys_, other_keys_;

  TestHttpServer server_;
  QTemporaryDir dir_;
  fs::path root_, program_dir_, temp_dir_, staging_, marker_;
  QByteArray saved_tmpdir_;
  StartingDesktop desktop_;
  AppLog log_;
  // Declared after desktop_ and log_. Members are destroyed in reverse order, so the windows go
  // before the objects handed to them.
  std::unique_ptr<test::TestUpdateHost> window_;
  std::unique_ptr<VyrnakApp> real_window_;
  int staged_count_ = 0;
};

struct VersionCase {
  const char* what;
  const char* manifest;
  const char* offered;  // nullptr: "You are up to date."
  // Without this, GoogleTest would print the parameter as raw bytes, mostly pointers, which differ
  // from run to run.
  friend void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.what; }
};

class OnDemandVersions : public OnDemandUpdate,
                         public ::testing::WithParamInterface<VersionCase> {};

TEST_P(OnDemandVersions, UpToDateOrOffered) {
  const VersionCase& c = GetParam();
  serve_manifest(c.manifest);
  test::TestUpdateHost& window = open_window();
  // Answering No is enough to see whether and with what text the update is offered, and no
  // download follows. For the up-to-date rows no dialog opens and the driver merely polls.
  DialogDriver driver(window, Answer::no);
  window.on_demand.run();
  if (c.offered == nullptr) {
    EXPECT_FALSE(driver.seen().shown);
    expect_only_box(MessageKind::information, "");
    EXPECT_EQ(desktop_.messages[0].text, "You are up to date.\n\nCurrent version: 6.1.0");
  } else {
    ASSERT_TRUE(driver.seen().shown);
    // The line breaks on both sides make the match exact: an offer of 6.2.0 would not pass for the
    // row that expects 6.2.
    EXPECT_THAT(driver.seen().message.toStdString(),
                HasSubstr("\nNew: " + std::string(c.offered) + "\n"));
    EXPECT_TRUE(desktop_.messages.empty());
  }
  EXPECT_EQ(server_.request_count("/manifest.json"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, OnDemandVersions,
    ::testing::Values(
        VersionCase{"same", R"({"version": "6.1.0"})", nullptr},
        VersionCase{"fourth piece ignored", R"({"version": "6.1.0.9"})", nullptr},
        VersionCase{"older", R"({"version": "6.0.99"})", nullptr},
        VersionCase{"ten is more than one", R"({"version": "6.10.0"})", "6.10.0"},
        VersionCase{"two pieces", R"({"version": "6.2"})", "6.2"},
        VersionCase{"leading v", R"({"version": "v6.2.0"})", "v6.2.0"},
        VersionCase{"rc suffix digits count", R"({"version": "6.1.1-rc1"})", "6.1.1-rc1"},
        VersionCase{"integer", R"({"version": 7})", "7"},
        VersionCase{"number 6.10 reads 6.1", R"({"version": 6.10})", nullptr},
        VersionCase{"number 6.2", R"({"version": 6.2})", "6.2"},
        VersionCase{"empty version falls to appVersion",
                    R"({"version": "", "appVersion": "6.2.0"})", "6.2.0"},
        VersionCase{"release record first",
                    R"({"latest": {"version": "6.2.0"}, "version": "6.0.0"})", "6.2.0"},
        VersionCase{"appVersion of the record after the top version",
                    R"({"latest": {"appVersion": "6.3.0"}, "version": "6.2.0"})", "6.2.0"},
        VersionCase{"latest as text leaves the top level",
                    R"({"latest": "6.9.0", "version": "6.2.0"})", "6.2.0"},
        VersionCase{"a repeated member counts with its last value",
                    R"({"version": "6.9.0", "version": "6.1.0"})", nullptr},
        VersionCase{"integer beyond 64 bits keeps its digits",
                    R"({"version": 123456789012345678901234567890})",
                    "123456789012345678901234567890"},
        VersionCase{"twenty nines stay digits", R"({"version": 99999999999999999999})",
                    "99999999999999999999"},
        VersionCase{"number 1e2 reads 100.0", R"({"version": 1e2})", "100.0"},
        VersionCase{"beyond a double reads inf", R"({"version": 1e400})", nullptr},
        VersionCase{"below minus a double reads -inf", R"({"version": -1e400})", nullptr},
        VersionCase{"a zero with an exponent is not present",
                    R"({"version": 0e5, "appVersion": "6.2.0"})", "6.2.0"}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a generated name, and the names
      // must differ within the table. "number 6.2" becomes "number_6_2", so two descriptions that
      // differ only in punctuation would collide.
      std::string name;
      for (char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

TEST_F(OnDemandUpdate, ManifestFailuresGiveTheirBoxes) {
  struct Row {
    const char* what;
    TestRoute route;
    const char* text_start;
    bool logged;
  };
  // Refusals the check expects, such as an absent version or an HTTP status, are told but not
  // logged; answers it cannot read are both told and logged. The column in the last row is exact:
  // {"version": and its blank fill 12 columns, the object itself is level 1, so the bracket in
  // column 12 + 512 = 524 opens level 513, the first beyond the limit.
  const Row rows[] = {
      {"no version", TestRoute::json(R"({"version": "", "appVersion": null})"),
       "Update manifest is missing a version field.", false},
      {"byte-order mark", TestRoute::json("\xEF\xBB\xBF{\"version\": \"6.2.0\"}"),
       "Update check failed.\n\n", true},
      {"not an object", TestRoute::json(R"(["6.2.0"])"), "Update check failed.\n\n", true},
      {"not JSON", TestRoute::json("<html>"), "Update check failed.\n\n", true},
      {"HTTP error status", TestRoute::text(404, "gone"),
       "Could not reach the update server.\n\nHTTP Error 404", false},
      {"nested 90,000 levels",
       TestRoute::json("{\"version\": " + QByteArray(90000, '[') + QByteArray(90000, ']') +
                       ", \"url\": \"x\"}"),
       "Update check failed.\n\nThe answer is not valid JSON: line 1, column 524: nesting deeper "
       "than 512 levels",
       true},
  };
  // One window serves all rows, which also shows that a failed check leaves the window able to run
  // the next.
  test::TestUpdateHost& window = open_window();
  for (const Row& row : rows) {
    server_.route("/manifest.json", row.route);
    desktop_.messages.clear();
    // The log only grows during the test, so the text after this length is what the present row
    // added.
    const std::size_t log_before = log_text().size();
    window.on_demand.run();
    SCOPED_TRACE(row.what);
    expect_only_box(MessageKind::error, row.text_start);
    const std::string logged = log_text().substr(log_before);
    EXPECT_EQ(logged.find("[ERROR] vyrnak-ui: Update check failed") != std::string::npos,
              row.logged);
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
  }
}

TEST_F(OnDemandUpdate, UnreachableServerAndTimeOut) {
  // The two halves show the border between two messages: a refused connection is told as an
  // unreachable server, whereas a server that accepts the request and does not answer ends in the
  // general failure, with an error in the log.
  test::TestUpdateHost& window = open_window();
  // Nothing listens on port 1.
  write_bytes(program_dir_ / "config.json",
              R"({"update_manifest_url": "http://127.0.0.1:1/manifest.json"})");
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Could not reach the update server.\n\n");

  TestRoute stall;
  stall.stall = true;
  server_.route("/manifest.json", stall);
  write_config(keys_.public_key);
  // Shortened after the window was opened, since open_window sets five seconds. The test has to
  // wait this time-out to its end.
  window.on_demand.tuning.manifest.wait_timeout = 1s;
  desktop_.messages.clear();
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Update check failed.\n\n");
  EXPECT_THAT(log_text(), HasSubstr("[ERROR] vyrnak-ui: Update check failed"));
}

TEST_F(OnDemandUpdate, ManifestRequestCarriesOnlyOurUserAgent) {
  serve_manifest(R"({"version": "6.1.0"})");
  test::TestUpdateHost& window = open_window();
  window.on_demand.run();
  // Without this count the loop below would also pass when no request had been made at all.
  ASSERT_EQ(server_.request_count("/manifest.json"), 1);
  for (const auto& r : server_.requests()) {
    if (r.path == "/manifest.json") {
      EXPECT_EQ(r.method, "GET");
      EXPECT_EQ(r.headers.value("user-agent"), our_user_agent());
    }
  }
}

TEST_F(OnDemandUpdate, ManifestAddressComesFromConfigJsonAloneOrTheDefault) {
  test::TestUpdateHost& window = open_window();
  // Taken while config.json still names this server as maker_host. The rows replace the file with
  // ones that name no maker_host, or remove it, and still expect this same address.
  const QString fallback = window.maker_host() + "/VYrnak/updates/manifest.json";
  // Neither variable may influence the on-demand check. Both hold addresses that no row expects,
  // so a check that read one would fail in every row. TearDown removes them again.
  qputenv("VYRNAK_MANIFEST_URL", "http://env.example/manifest.json");
  qputenv("VYRNAK_UPDATE_MANIFEST_URL", "http://env.example/update.json");
  struct Row {
    const char* what;
    std::optional<std::string> config;  // nothing: no file
    QString expected;
  };
  // Values that are empty, null, zero or false count as not given, but a blank text counts and is
  // used as it stands. A file that cannot be parsed as an object is treated like no file. The
  // explicit length 46 in the NUL row is 44 characters of JSON, the NUL and the x; without it the
  // string would end at the NUL and be valid JSON.
  const Row rows[] = {
      {"no file", std::nullopt, fallback},
      {"address given", R"({"update_manifest_url": "https://a.example/m.json"})",
       "https://a.example/m.json"},
      {"repeated key keeps the last", R"({"update_manifest_url": "x", "update_manifest_url": "y"})",
       "y"},
      {"empty address", R"({"update_manifest_url": ""})", fallback},
      {"null address", R"({"update_manifest_url": null})", fallback},
      {"empty array", R"({"update_manifest_url": []})", fallback},
      {"empty object", R"({"update_manifest_url": {}})", fallback},
      {"zero", R"({"update_manifest_url": 0})", fallback},
      {"false", R"({"update_manifest_url": false})", fallback},
      {"a blank counts", R"({"update_manifest_url": " "})", " "},
      {"only manifest_url", R"({"manifest_url": "https://b.example/m.json"})", fallback},
      {"byte-order mark", "\xEF\xBB\xBF{\"update_manifest_url\": \"https://c.example\"}", fallback},
      {"not JSON", "{update_manifest_url", fallback},
      {"text after a NUL byte",
       std::string("{\"update_manifest_url\": \"https://e.example\"}\0x", 46), fallback},
      {"not an object", R"(["https://d.example"])", fallback},
      {"nested 100,000 levels",
       R"({"update_manifest_url": "https://f.example", "x": )" + std::string(100000, '[') +
           std::string(100000, ']') + "}",
       fallback},
      {"a number as the address", R"({"update_manifest_url": 123456789012345678901234567890})",
       "123456789012345678901234567890"},
  };
  for (const Row& row : rows) {
    // Removing a file that is not there is no error, so the first row and those after it start
    // alike. The window stays the same, which shows that the file is read again at each call.
    fs::remove(program_dir_ / "config.json");
    if (row.config) write_bytes(program_dir_ / "config.json", *row.config);
    EXPECT_EQ(window.on_demand.manifest_url(), row.expected) << row.what;
  }
}

TEST_F(OnDemandUpdate, YesDownloadsVerifiesStartsTheInstallerAndCloses) {
  // Every address from the defaults on the maker's host.
  serve_manifest(R"({"version": "6.2.0"})");
  const std::string installer_path = "/VYrnak/updates/releases/Vyrnak_Translator_Setup_6.2.0.exe";
  serve_signed(installer_path, installer_script(),
               "timestamp:1 file:Vyrnak_Translator_Setup_6.2.0.exe version:6.2.0");
  TestRoute trickle = bytes_route(installer_script());  // slow enough to see the progress
  // Eight bytes every 10 ms spread the download over many of the driver's 5 ms ticks, so the
  // progress dialog is certain to be seen. The route replaces the one set by serve_signed; the
  // signature is still the one for the same bytes.
  trickle.trickle_bytes = 8;
  trickle.trickle_interval_ms = 10;
  server_.route(QString::fromStdString(installer_path), trickle);
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();

  ASSERT_TRUE(driver.seen().shown);
  EXPECT_TRUE(driver.seen().progress_shown);
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  const fs::path folder = update_folder();
  EXPECT_THAT(folder.filename().string(), StartsWith("VyrnakUpdate_"));
  // Only the owner may read, write or enter the folder (0700). The mask leaves out the set-id and
  // sticky bits, which are not part of the rule.
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  const fs::path installer = folder / "Vyrnak_Translator_Setup_6.2.0.exe";
  ASSERT_EQ(desktop_.started.size(), 1u);
  EXPECT_EQ(desktop_.started[0].program.toStdString(), installer.string());
  EXPECT_TRUE(desktop_.started[0].arguments.isEmpty());
  // The script runs in a process of its own, so the marker can exist for a moment before its text
  // is written. Waiting for a non-empty file avoids reading it too soon.
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker_) && !read_bytes(marker_).empty(); }));
  // The marker holds the path of the file that ran, so this proves that the verified download
  // itself was executed and not merely recorded.
  EXPECT_EQ(read_bytes(marker_), installer.string());
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
  // The download sends no User-Agent of ours.
  for (const auto& r : server_.requests()) {
    if (r.path.startsWith("/VYrnak/updates/releases/")) {
      EXPECT_NE(r.headers.value("user-agent"), our_user_agent());
    }
  }
}

TEST_F(OnDemandUpdate, InstallerAddressMembersAreTriedInOrder) {
  serve_manifest(R"({"latest": {"version": "6.2.0", "download": "", "url": "/not-this"},
                     "download": "/not-this", "downloadUrl": "/not-this",
                     "installer_url": "/not-this"})");
  // The record's "url" wins over every top-level member; it is relative, so not fetched.
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Download failed.\n\nOnly http and https");
  EXPECT_THAT(desktop_.messages[0].text.toStdString(), HasSubstr("/not-this"));

  serve_manifest(R"({"version": "6.2.0", "installer_url": ")" + url("/b/Setup.exe") +
                 R"(", "url": "/not-this"})");
  serve_signed("/b/Setup.exe", installer_script());
  // The first driver is still alive and still ticking, but it has given its one answer and only
  // watches now. This one answers the second dialog.
  DialogDriver again(window, Answer::yes);
  desktop_.messages.clear();
  window.on_demand.run();
  EXPECT_TRUE(desktop_.messages.empty());
  ASSERT_EQ(desktop_.started.size(), 1u);
  // The local name is built from the version, not taken from the address, which ends in Setup.exe.
  EXPECT_THAT(desktop_.started[0].program.toStdString(),
              HasSubstr("/Vyrnak_Translator_Setup_6.2.0.exe"));
}

TEST_F(OnDemandUpdate, ZipArchiveWithTheMatchingInstallerInASubFolder) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Bundle.ZIP") + R"("})");
  // The upper-case extension must still be recognised as an archive, and the installer must be
  // found by name in any letter case, although another .exe comes first. The last two entries
  // carry a climbing path and a drive letter. They are unpacked inside the update folder with
  // those parts dropped: escape.exe and Windows/drive.txt.
  serve_signed("/r/Bundle.ZIP",
               zip_bytes({{"Other.exe", "not this one"},
                          {"bin/vyrnak_translator_setup_6.2.0.EXE", installer_script()},
                          {"../../../escape.exe", "x"},
                          {"C:\\Windows\\drive.txt", "y"}}));
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();

  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  const fs::path folder = update_folder();
  const fs::path installer = folder / "Vyrnak_Translator_Setup_6.2.0.exe";
  ASSERT_EQ(desktop_.started.size(), 1u);
  EXPECT_EQ(desktop_.started[0].program.toStdString(), installer.string());
  // The installer lies in bin/ under other letter case, but is started from the top of the folder
  // under the standard name, with the archive kept beside it.
  EXPECT_EQ(read_bytes(installer), installer_script());  // the matching one, copied
  EXPECT_TRUE(fs::exists(folder / "Vyrnak_Translator_6.2.0.zip"));
  EXPECT_TRUE(fs::exists(folder / "escape.exe"));
  EXPECT_TRUE(fs::exists(folder / "Windows" / "drive.txt"));
  EXPECT_FALSE(fs::exists(root_ / "escape.exe"));
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker_) && !read_bytes(marker_).empty(); }));
  EXPECT_FALSE(window.isVisible());
}

TEST_F(OnDemandUpdate, ZipWithoutInstallerOrWithAnUnverifiedSignature) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Bundle.zip") + R"("})");
  serve_signed("/r/Bundle.zip", zip_bytes({{"readme.txt", "no installer here"}}));
  test::TestUpdateHost& window = open_window();
  {
    // The block ends the driver's life with the run, so the second run gets a driver that has not
    // answered yet.
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  expect_only_box(MessageKind::error, "");
  EXPECT_EQ(desktop_.messages[0].text,
            "Download failed.\n\nNo installer (.exe) was found inside the downloaded zip.");
  expect_nothing_started();

  // An archive whose signature does not hold is never opened.
  const std::string archive =
      zip_bytes({{"Vyrnak_Translator_Setup_6.2.0.exe", installer_script()}});
  // The archive now holds a proper installer, so the signature by the other key is the only reason
  // left for a refusal.
  serve_signed("/r/Bundle.zip", archive, "version:6.2.0", other_keys_);
  fs::remove_all(temp_dir_);
  fs::create_directories(temp_dir_);
  desktop_.messages.clear();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  expect_only_box(MessageKind::error, VERIFICATION_FAILED_TEXT);
  EXPECT_TRUE(fs::is_empty(temp_dir_));  // the update folder went, with the archive in it
  expect_nothing_started();
}

TEST_F(OnDemandUpdate, VersionTextWithSeparatorsStaysInsideTheFolder) {
  // The C++ literal holds two backslashes, JSON reads them as one, and the check sees 6.2.0/..\x.
  // In file names the slash and the backslash each become an underscore, giving 6.2.0_.._x, which
  // is a plain name and no path. The trusted comment carries the unchanged text, because the
  // signed version is compared before that replacement.
  const std::string version = "6.2.0/..\\\\x";  // JSON escape: the text holds one backslash
  serve_manifest(R"({"version": ")" + version + R"(", "download": ")" + url("/r/S.exe") + R"("})");
  serve_signed("/r/S.exe", installer_script(), "version:6.2.0/..\\x");
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  const fs::path installer = update_folder() / "Vyrnak_Translator_Setup_6.2.0_.._x.exe";
  ASSERT_EQ(desktop_.started.size(), 1u);
  EXPECT_EQ(desktop_.started[0].program.toStdString(), installer.string());
}

TEST_F(OnDemandUpdate, NothingUnverifiedIsEverStarted) {
  const std::string script = installer_script();
  std::string flipped = script;
  // One bit in the middle changes and the length stays the same, so a check of the size cannot
  // notice it; only the signature can.
  flipped[flipped.size() / 2] ^= 0x20;

  // The routes are set by a function because they depend on signatures made at run time. The
  // functions capture the locals by reference, so those locals must outlive the table. The reason
  // is a part of the message and shows that the refusal came from the intended step and not from
  // an earlier one.
  struct Row {
    const char* what;
    std::function<void()> serve;
    std::string key;
    const char* reason;
  };
  const std::string path = "/r/Setup.exe";
  const auto serve_script_with = [&](const std::string& signature) {
    server_.route(QString::fromStdString(path), bytes_route(script));
    serve_signature(path, signature);
  };
  const Row rows[] = {
      {"one flipped byte",
       [&] {
         serve_signature(path, signature_of(script));
         server_.route(QString::fromStdString(path), bytes_route(flipped));
       },
       keys_.public_key, "does not match the downloaded file"},
      {"another key", [&] { serve_signed(path, script, "version:6.2.0", other_keys_); },
       keys_.public_key, "another key"},
      {"the signature of another file", [&] { serve_script_with(signature_of("another file")); },
       keys_.public_key, "does not match the downloaded file"},
      {"no signature",
       [&] {
         server_.route(QString::fromStdString(path), bytes_route(script));
         server_.route(QString::fromStdString(path + ".minisig"), TestRoute::text(404, "no"));
       },
       keys_.public_key, "No signature could be fetched"},
      {"bad base64",
       [&] {
         std::string sig = signature_of(script);
         // The first line of a minisign file is the untrusted comment, so this hits the third
         // character of the base64 line below it. The dollar sign is not in the base64 alphabet.
         sig[sig.find('\n') + 3] = '$';
         serve_script_with(sig);
       },
       keys_.public_key, "malformed"},
      {"truncated signature file",
       [&] {
         const std::string sig = signature_of(script);
         // Thirty characters off the end cut into the last line, the global signature, while the
         // lines before it stay whole.
         serve_script_with(sig.substr(0, sig.size() - 30));
       },
       keys_.public_key, "malformed"},
      {"edited trusted comment",
       [&] {
         std::string sig = signature_of(script, "version:6.1.5");
         // Both texts are 13 characters long, so the file keeps its shape and only the global
         // signature, which covers the trusted comment, can reveal the change.
         sig.replace(sig.find("version:6.1.5"), 13, "version:6.2.0");
         serve_script_with(sig);
       },
       keys_.public_key, "trusted comment"},
      {"signed for an older version", [&] { serve_signed(path, script, "version:6.1.5"); },
       keys_.public_key, "another version"},
      {"a trusted comment that is not printable",
       [&] { serve_signed(path, script, "version:6.1.5\x1B[2J\x07"); }, keys_.public_key,
       "(trusted comment \"version:6.1.5\\u{001B}[2J\\u{0007}\""},
      {"no key configured", [&] { serve_signed(path, script); }, "",
       "No update public key is configured."},
  };
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    row.serve();
    // The old window is destroyed before the configuration for this row is written and a new one
    // opened, so no row can work with the key of the row before.
    window_.reset();
    desktop_.messages.clear();
    test::TestUpdateHost& window = open_window(row.key);
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
    expect_only_box(MessageKind::error, VERIFICATION_FAILED_TEXT);
    EXPECT_THAT(desktop_.messages[0].text.toStdString(), HasSubstr(row.reason));
    expect_nothing_started();
  }
}

TEST_F(OnDemandUpdate, NoKeyMeansNothingIsDownloaded) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  test::TestUpdateHost& window = open_window("");
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  expect_only_box(MessageKind::error, VERIFICATION_FAILED_TEXT);
  // The key is looked for before the download starts: without one nothing could be verified, so
  // nothing is fetched. The message is the same as for a signature that does not hold.
  EXPECT_EQ(server_.request_count("/r/Setup.exe"), 0);
}

TEST_F(OnDemandUpdate, KeyFromTheEnvironmentWinsOverConfigJson) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  // The file is signed with the key that stands only in the environment. If config.json won,
  // verification would fail as it does for a stranger's signature.
  serve_signed("/r/Setup.exe", installer_script(), "version:6.2.0", other_keys_);
  qputenv("VYRNAK_UPDATE_PUBLIC_KEY", QByteArray::fromStdString(other_keys_.public_key));
  test::TestUpdateHost& window = open_window(keys_.public_key);
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  // Removed right after the run, so the later checks and tests work without it.
  qunsetenv("VYRNAK_UPDATE_PUBLIC_KEY");
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_EQ(desktop_.started.size(), 1u);
}

TEST_F(OnDemandUpdate, ShortBodyAndHttpErrorFailTheDownload) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  TestRoute short_body = bytes_route(installer_script());
  // The header promises 100 bytes more than the body has. The check must notice that the answer
  // ended early and must not pass a part of a file on to verification.
  short_body.announced_length = static_cast<qint64>(installer_script().size()) + 100;
  server_.route("/r/Setup.exe", short_body);
  test::TestUpdateHost& window = open_window();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  expect_only_box(MessageKind::error, "Download failed.\n\n");
  EXPECT_THAT(desktop_.messages[0].text.toStdString(), HasSubstr("announced"));
  expect_nothing_started();

  server_.route("/r/Setup.exe", TestRoute::text(500, "broken"));
  desktop_.messages.clear();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  expect_only_box(MessageKind::error, "Download failed.\n\nHTTP Error 500");
  expect_nothing_started();
}

TEST_F(OnDemandUpdate, HttpsWorksAndIsNeverDowngradedOnARedirect) {
  // A second server, with a self-signed certificate. The plain one keeps running beside it as the
  // target of the redirect.
  TestHttpServer tls{TestHttpServer::Tls::self_signed};
  ASSERT_TRUE(tls.is_listening()) << tls.error().toStdString();
  const std::string https_installer = tls.url("/r/Setup.exe").toString().toStdString();
  const std::string signature = signature_of(installer_script());
  tls.route("/manifest.json",
            TestRoute::json(QByteArray::fromStdString(R"({"version": "6.2.0", "download": ")" +
                                                      https_installer + R"("})")));
  tls.route("/r/Setup.exe", bytes_route(installer_script()));
  tls.route("/r/Setup.exe.minisig", bytes_route(signature));

  test::TestUpdateHost& window = open_window();
  nlohmann::ordered_json config = {
      {"update_manifest_url", tls.url("/manifest.json").toString().toStdString()},
      {"update_public_key", keys_.public_key}};
  write_bytes(program_dir_ / "config.json", config.dump());

  // Without trusting the test certificate the server cannot be reached.
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Could not reach the update server.\n\n");

  // Trusted, but the installer is redirected to plain http: refused.
  window.on_demand.tuning.extra_ca_certificates = {tls.certificate()};
  // A valid installer and signature wait at the plain address, so following the redirect would
  // succeed. The failure and the count of zero requests show that it is not followed.
  serve_signed("/plain/Setup.exe", installer_script());
  tls.route("/r/Setup.exe", TestRoute::redirect(server_.url_bytes("/plain/Setup.exe")));
  desktop_.messages.clear();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  expect_only_box(MessageKind::error, "Download failed.\n\n");
  EXPECT_EQ(server_.request_count("/plain/Setup.exe"), 0);
  expect_nothing_started();

  // Trusted and served over https throughout: started.
  tls.route("/r/Setup.exe", bytes_route(installer_script()));
  desktop_.messages.clear();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
  }
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_EQ(desktop_.started.size(), 1u);
  EXPECT_EQ(tls.request_count("/r/Setup.exe.minisig"), 1);  // the refused download asked for none
}

TEST_F(OnDemandUpdate, DownloadAboveTheLimitFails) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", std::string(5000, 'x'));
  test::TestUpdateHost& window = open_window();
  // The served file has 5000 bytes and a valid signature, so the limit of 4000 is the only thing
  // that can stop it.
  window.on_demand.tuning.download.max_body_bytes = 4000;
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Download failed.\n\n");
  expect_nothing_started();
}

TEST_F(OnDemandUpdate, CancelEndsWithoutAMessage) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  TestRoute slow;  // far longer than the test runs, unless cancelled
  // At 1024 bytes every 20 ms, 50 MiB take 51,200 steps or about 1,024 seconds. A run that ends
  // soon can only have been cancelled.
  slow.generated_bytes = 50 * 1024 * 1024;
  slow.trickle_bytes = 1024;
  slow.trickle_interval_ms = 20;
  server_.route("/r/Setup.exe", slow);
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes_then_cancel);
  window.on_demand.run();
  EXPECT_LT(server_.body_bytes_sent(), slow.generated_bytes);  // cut short, not waited out
  EXPECT_TRUE(driver.seen().progress_shown);
  EXPECT_TRUE(desktop_.messages.empty());
  expect_nothing_started();
  // The signature is requested after the download is complete, so a cancelled download never asks
  // for it.
  EXPECT_EQ(server_.request_count("/r/Setup.exe.minisig"), 0);
}

TEST_F(OnDemandUpdate, StartFailureIsTold) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  // The recording desktop then reports failure, and StartingDesktop returns before its real start.
  // Everything up to that point, including verification, has succeeded.
  desktop_.start_fails = true;
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  expect_only_box(MessageKind::error, "");
  EXPECT_EQ(desktop_.messages[0].text,
            "Could not start the installer.\n\nNo such file or directory");
  // A verified installer that cannot be started is removed together with its folder, and the
  // program stays open because nothing will replace it.
  EXPECT_TRUE(fs::is_empty(temp_dir_));
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
}

TEST_F(OnDemandUpdate, TheDialogAnsweredNoOrClosedDownloadsNothing) {
  serve_manifest(R"({"version": "6.2.0", "release_notes": "https://notes.example/6.2.html"})");
  test::TestUpdateHost& window = open_window();
  // Closing the dialog by its frame must count as No. Both answers run on one window, so the
  // second pass also shows that the first left it usable.
  for (const Answer answer : {Answer::no, Answer::close}) {
    DialogDriver driver(window, answer);
    window.on_demand.run();
    const DialogSeen& seen = driver.seen();
    ASSERT_TRUE(seen.shown);
    EXPECT_EQ(seen.title, "Software Update Available");
    EXPECT_EQ(seen.message,
              "A new version of Vyrnak Translator is available.\n\nCurrent: 6.1.0\nNew: 6.2.0\n\n"
              "Install the update now?");
    EXPECT_TRUE(seen.modal);
    EXPECT_TRUE(seen.fixed_size);
    EXPECT_TRUE(seen.yes_right_of_no);
    EXPECT_EQ(seen.position, seen.expected_position);
    // Recorded by the driver while the dialog was open. The line below it looks at the pointer
    // after run() has returned.
    EXPECT_EQ(seen.window_cursor, Qt::WaitCursor);  // busy while the dialog is open
    EXPECT_EQ(window.cursor().shape(), Qt::ArrowCursor);
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_TRUE(fs::is_empty(temp_dir_));
    EXPECT_EQ(server_.request_count("/VYrnak/updates/releases/Vyrnak_Translator_Setup_6.2.0.exe"),
              0);
  }
}

TEST_F(OnDemandUpdate, PatchNotesOpensOnlyWebAddressesAndKeepsTheDialogOpen) {
  // The label is clicked with a press and a release sent straight to it, so the result is there
  // when sendEvent returns. The buttons argument gives the state after the event, hence the left
  // button for the press and none for the release. The last expectation shows that opening the
  // notes does not close the dialog.
  const auto click_notes = [](UpdateDialog& d) {
    QLabel* link = d.notes_link();
    EXPECT_EQ(link->text(), "Patch Notes");
    EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_THAT(link->styleSheet().toStdString(), HasSubstr("blue"));
    const QPointF at(2, 2);
    QMouseEvent press(QEvent::MouseButtonPress, at, link->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, link->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(link, &press);
    QCoreApplication::sendEvent(link, &release);
    EXPECT_TRUE(d.isVisible());
  };
  struct Row {
    const char* manifest;
    std::optional<QUrl> opened;
  };
  test::TestUpdateHost& window = open_window();
  // The notes in the release record win over those at the top level, and without either the
  // address is built from the maker's host and the version. A blank inside an address is encoded
  // as %20. Addresses that are neither http nor https are ignored: the click then does nothing and
  // the dialog stays.
  const Row rows[] = {
      {R"({"latest": {"version": "6.2.0", "notes": "https://n.example/a"},
           "release_notes": "https://n.example/b"})",
       QUrl("https://n.example/a")},
      {R"({"version": "6.2.0", "releaseNotes": "http://n.example/c", "notes": "x"})",
       QUrl("http://n.example/c")},
      {R"({"version": "6.2.0"})", QUrl(window.maker_host() + "/VYrnak/updates/notes/6.2.0.html")},
      {R"({"version": "6.2.0", "notes": "https://n.example/notes page.html"})",
       QUrl("https://n.example/notes%20page.html")},
      {R"({"version": "6.2.0", "notes": "file:///etc/passwd"})", std::nullopt},
      {R"({"version": "6.2.0", "notes": "javascript:void"})", std::nullopt},
  };
  for (const Row& row : rows) {
    serve_manifest(row.manifest);
    desktop_.opened_urls.clear();
    // The link is clicked while the dialog is open, and No then ends the run without a download.
    DialogDriver driver(window, Answer::no, click_notes);
    window.on_demand.run();
    ASSERT_TRUE(driver.seen().shown) << row.manifest;
    if (row.opened) {
      ASSERT_EQ(desktop_.opened_urls.size(), 1u) << row.manifest;
      EXPECT_EQ(desktop_.opened_urls[0], *row.opened);
    } else {
      EXPECT_TRUE(desktop_.opened_urls.empty()) << row.manifest;
    }
  }
}

TEST_F(OnDemandUpdate, TheProgressDialogStaysUpThroughTheSignatureCheck) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  TestRoute slow_signature = bytes_route(signature_of(installer_script()));
  // Some sixty ticks of the driver fall into this delay.
  slow_signature.delay_ms = 300;  // long enough for the driver to see the dialog
  server_.route("/r/Setup.exe.minisig", slow_signature);
  test::TestUpdateHost& window = open_window();
  {
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
    EXPECT_TRUE(driver.seen().signature_check_shown);
  }
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_EQ(desktop_.started.size(), 1u);
  // The script must have finished its marker before the marker is deleted. Otherwise it could
  // appear during the second half and look like an installer that had been started there.
  ASSERT_TRUE(wait_for([&] { return fs::exists(marker_) && !read_bytes(marker_).empty(); }));
  fs::remove(marker_);
  fs::remove_all(temp_dir_);  // the started installer's folder stays; this run starts afresh
  fs::create_directories(temp_dir_);

  // Its Cancel stops the signature request: no message, nothing started.
  TestRoute stall;
  stall.stall = true;
  server_.route("/r/Setup.exe.minisig", stall);
  // The first window closed itself when the installer started, so the second half needs a new one.
  window_.reset();
  desktop_.started.clear();
  test::TestUpdateHost& again = open_window();
  {
    // The download is allowed to complete, and Cancel is pressed only when the label shows the
    // signature check. The signature never arrives, so nothing but Cancel can end the run before
    // the time-out.
    DialogDriver driver(again, Answer::yes_then_cancel_signature_check);
    again.on_demand.run();
    EXPECT_TRUE(driver.seen().signature_check_shown);
  }
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  expect_nothing_started();
}

TEST_F(OnDemandUpdate, AnEndlessErrorAnswerToTheDownloadEndsAfterItsStart) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  TestRoute endless = TestRoute::text(500, "<html>error page</html>");
  // The cast comes before the shift because 64 shifted by 30 is 2 to the power of 36, which does
  // not fit in an int.
  endless.generated_bytes = qint64(64) << 30;  // 64 GiB: read to its end, it would never do
  server_.route("/r/Setup.exe", endless);
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  expect_only_box(MessageKind::error, "Download failed.\n\nHTTP Error 500");
  // The 16 MiB leave room for what the server and the network buffers take before the client hangs
  // up. The rule tested is that an error answer is not read to its end.
  EXPECT_LT(server_.body_bytes_sent(), qint64(16) << 20);
  expect_nothing_started();
}

// A close handled between two waits, here as the update dialog's own wait ends on Yes: it
// comes too late for that wait and before the download's. No request is sent for the closed
// window, nothing is told and nothing started.
TEST_F(OnDemandUpdate, ACloseBetweenTwoWaitsSendsNoFurtherRequest) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  test::TestUpdateHost& window = open_window();
  bool answered = false;
  QTimer driver;
  // A timer of its own and not a DialogDriver, because the window has to be closed in the same
  // call that clicks Yes. Both have happened before the dialog's wait returns to run().
  QObject::connect(&driver, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dialog = dynamic_cast<UpdateDialog*>(w); dialog && dialog->isVisible()) {
        answered = true;
        dialog->yes_button()->click();
        window.close();
      }
  });
  driver.start(5);
  window.on_demand.run();
  // Guards against a test that passes because no dialog ever appeared.
  ASSERT_TRUE(answered);
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(server_.request_count("/r/Setup.exe"), 0);
  EXPECT_EQ(server_.request_count("/r/Setup.exe.minisig"), 0);
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_TRUE(desktop_.started.empty());
  EXPECT_FALSE(fs::exists(marker_));
}

// Where the request waits when the window manager's close button is pressed.
enum class Wait { manifest, download, signature };

// Each parameter names the request that is left unanswered; the requests before it are served
// normally.
class CloseDuringAWait : public OnDemandUpdate, public ::testing::WithParamInterface<Wait> {};

// The request is abandoned at once, as cancelled: no box, no record, nothing started, and the
// event loop ends as a close ends it.
TEST_P(CloseDuringAWait, EndsTheProgramWithoutABox) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  const char* stalled = GetParam() == Wait::manifest   ? "/manifest.json"
                        : GetParam() == Wait::download ? "/r/Setup.exe"
                                                       : "/r/Setup.exe.minisig";
  VyrnakApp& window = open_real_window();
  // The real waits of 15 s: the close must not wait for them.
  window.on_demand_check().tuning.manifest = {};
  window.on_demand_check().tuning.download.wait_timeout = 15s;
  window.on_demand_check().tuning.signature.wait_timeout = 15s;
  server_.route(stalled, [&](const test::RecordedRequest&) {
    // The handler runs on the server's side, but a single-shot timer with the window as context
    // runs its function in the window's thread. The close therefore arrives as an event during the
    // wait, with the request certainly under way.
    QTimer::singleShot(0, &window, [&] { test::close_from_window_manager(&window); });
    TestRoute stall;
    stall.stall = true;
    return stall;
  });
  DialogDriver driver(window, Answer::yes);
  // Queued, so that the check begins inside exec(). Only then can the test see whether the close
  // also ends the program's main loop.
  QTimer::singleShot(0, &window, [&] { window.on_check_updates(); });
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  // Ten seconds are shorter than the 15 s waits, so a close that sits out a time-out ends with
  // code 1 and fails the test.
  watchdog.start(10000);
  EXPECT_EQ(QApplication::exec(), 0) << "the close did not end the program";
  EXPECT_EQ(server_.request_count(stalled), 1);
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_TRUE(desktop_.started.empty());
  EXPECT_THAT(log_text(), Not(HasSubstr("[ERROR]")));
}

INSTANTIATE_TEST_SUITE_P(Waits, CloseDuringAWait,
                         ::testing::Values(Wait::manifest, Wait::download, Wait::signature),
                         [](const auto& info) {
                           return std::string(info.param == Wait::manifest   ? "manifest"
                                              : info.param == Wait::download ? "download"
                                                                             : "signature");
                         });

TEST_F(OnDemandUpdate, KeyboardAndMouseInputDuringTheWaitIsDropped) {
  VyrnakApp& window = open_real_window();
  // Picked by position; the check of its label below fails the test if the order of the buttons
  // changes.
  QPushButton* clear = window._translator_buttons.at(4);
  ASSERT_EQ(clear->text(), "Clear");
  window.activateWindow();
  window.txt_in->setFocus();
  window.txt_in->setPlainText("kept");
  // setPlainText leaves the cursor at the start. At the end, typing gives "kepttyped", the text
  // expected further down.
  window.txt_in->moveCursor(QTextCursor::End);
  // The call into the window's thread blocks the server's thread until the input has been
  // injected, so it falls within the wait for this answer. The two must be different threads: a
  // blocking queued call within one thread would wait for itself.
  server_.route("/manifest.json", [&](const test::RecordedRequest&) {
    // Queued on the window's thread while it waits for this answer.
    QMetaObject::invokeMethod(
        &window,
        [&] {
          test::type_from_window_system(window.txt_in, "typed");
          test::click_from_window_system(clear);
        },
        Qt::BlockingQueuedConnection);
    TestRoute stall;
    stall.stall = true;
    return stall;
  });
  // Short, because the test has to wait it out: the manifest request is never answered.
  window.on_demand_check().tuning.manifest.wait_timeout = 300ms;
  window.on_check_updates();
  expect_only_box(MessageKind::error, "Update check failed.\n\n");
  // Input that was merely held back during the wait would be delivered now. The text is compared
  // afterwards, so that delayed input counts as a failure as well.
  QCoreApplication::processEvents();
  EXPECT_EQ(window.txt_in->toPlainText(), "kept");

  // The same input outside a wait reaches the window.
  test::type_from_window_system(window.txt_in, "typed");
  ASSERT_TRUE(wait_for([&] { return window.txt_in->toPlainText() == "kepttyped"; }))
      << window.txt_in->toPlainText().toStdString();
  // Shows that typing and clicking do work through these helpers, so the unchanged text above was
  // due to the wait and not to input that never reaches the window.
  test::click_from_window_system(clear);
  EXPECT_TRUE(wait_for([&] { return window.txt_in->toPlainText().isEmpty(); }));
}

struct FolderCase {
  const char* what;
  // A function, because the test's folder is known only when the test runs. An empty result means
  // that the case cannot be set up on this system, and the test is skipped.
  std::function<std::string(const fs::path& root)> tmpdir;
  const char* description;
};

class UnusableTemporaryFolder : public OnDemandUpdate,
                                public ::testing::WithParamInterface<FolderCase> {};

TEST_P(UnusableTemporaryFolder, FailsTheCheckAndDownloadsNothing) {
  serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Setup.exe") + R"("})");
  serve_signed("/r/Setup.exe", installer_script());
  // Lists update folders, hidden ones included. The lists taken before and after the run are
  // compared, so folders already there from elsewhere do not matter.
  const auto update_folders_in = [](const QString& folder) {
    return QDir(folder).entryList({"VyrnakUpdate_*"}, QDir::AllEntries | QDir::Hidden);
  };
  // If the configured folder cannot be used, the check must fail and not fall back to the root or
  // the current folder; both are watched for that.
  const QStringList at_root = update_folders_in("/");
  const QStringList here = update_folders_in(QDir::currentPath());
  test::TestUpdateHost& window = open_window();
  const std::string tmpdir = GetParam().tmpdir(root_);
  if (tmpdir.empty()) GTEST_SKIP() << "no such folder on this system";
  // Set after the window is open and just before the run, which shows that the folder is looked up
  // during the check. TearDown restores the earlier value.
  qputenv("TMPDIR", QByteArray::fromStdString(tmpdir));
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  // The folder is made before the download, so the failure is told as one of the check, not of the
  // download, and the installer is never requested.
  expect_only_box(MessageKind::error, "Update check failed.\n\n");
  EXPECT_THAT(desktop_.messages[0].text.toStdString(), HasSubstr(GetParam().description));
  EXPECT_THAT(log_text(), HasSubstr("[ERROR] vyrnak-ui: Update check failed"));
  EXPECT_EQ(server_.request_count("/r/Setup.exe"), 0);
  EXPECT_EQ(update_folders_in("/"), at_root);
  EXPECT_EQ(update_folders_in(QDir::currentPath()), here);
  expect_nothing_started();
}

INSTANTIATE_TEST_SUITE_P(Table, UnusableTemporaryFolder,
                         ::testing::Values(FolderCase{"missing",
                                                      [](const fs::path& root) {
                                                        return (root / "no such folder").string();
                                                      },
                                                      "does not exist"},
                                           FolderCase{"a file",
                                                      [](const fs::path& root) {
                                                        test::write_bytes(root / "a file", "x");
                                                        return (root / "a file").string();
                                                      },
                                                      "does not exist"},
                                           // Not even root may make a folder here.
                                           FolderCase{"unwritable",
                                                      [](const fs::path&) {
                                                        return fs::is_directory("/proc/self")
                                                                   ? std::string("/proc/self")
                                                                   : std::string();
                                                      },
                                                      "Could not create a private folder in"}),
                         [](const auto& info) {
                           // Turns the description into a valid test name, for example "a file"
                           // into "a_file".
                           std::string name;
                           for (char ch : std::string(info.param.what))
                             name += std::isalnum(ch) ? ch : '_';
                           return name;
                         });

struct AddressCase {
  const char* what;
  std::string download;   // "{base}" stands for the server's address
  const char* served_at;  // nullptr: a failure is expected
  const char* text;       // the box text after "Download failed.\n\n"
};

class DownloadAddresses : public OnDemandUpdate,
                          public ::testing::WithParamInterface<AddressCase> {};

TEST_P(DownloadAddresses, AreReadAsABrowserReadsThem) {
  const AddressCase& c = GetParam();
  std::string download = c.download;
  // Six is the length of "{base}". The server's port is known only when the test runs, so the
  // table cannot hold the full address.
  if (const std::size_t at = download.find("{base}"); at != std::string::npos)
    download.replace(at, 6, url(""));
  // Built with the JSON library and not pasted into a text, so that any character in the address
  // is escaped as needed.
  serve_manifest(nlohmann::ordered_json{{"version", "6.2.0"}, {"download", download}}.dump());
  if (c.served_at) serve_signed(c.served_at, installer_script());
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::yes);
  window.on_demand.run();
  if (c.served_at) {
    EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
    // The server counts the path as it was sent, in its encoded form.
    EXPECT_EQ(server_.request_count(c.served_at), 1);
    EXPECT_EQ(desktop_.started.size(), 1u);
  } else {
    expect_only_box(MessageKind::error, "");
    EXPECT_EQ(desktop_.messages[0].text, QStringLiteral("Download failed.\n\n") + c.text);
    expect_nothing_started();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadAddresses,
    ::testing::Values(
        AddressCase{"space", "{base}/r/setup file.exe", "/r/setup%20file.exe", ""},
        AddressCase{"bar and non-ASCII", "{base}/r/a|b/\xC3\xBC.exe", "/r/a%7Cb/%C3%BC.exe", ""},
        AddressCase{"no host", "http://", nullptr,
                    "Not a valid http or https address: \"http://\""},
        AddressCase{"another scheme with a password", "ftp://user:hunter2@h/setup.exe", nullptr,
                    "Only http and https addresses can be downloaded, not: \"ftp://h/setup.exe\""},
        AddressCase{"blank", " ", nullptr,
                    "Only http and https addresses can be downloaded, not: \" \""}),
    [](const auto& info) {
      std::string name;
      for (char ch : std::string(info.param.what)) name += std::isalnum(ch) ? ch : '_';
      return name;
    });

TEST_F(OnDemandUpdate, ABlankManifestAddressIsShownQuoted) {
  test::TestUpdateHost& window = open_window();
  write_bytes(program_dir_ / "config.json", R"({"update_manifest_url": "  "})");
  // The blanks count as an address, so the default is not used. The request is refused before
  // anything is sent, and the quotes let the reader see what was configured.
  window.on_demand.run();
  expect_only_box(MessageKind::error, "");
  EXPECT_EQ(desktop_.messages[0].text,
            "Update check failed.\n\nOnly http and https addresses can be fetched, not: \"  \"");
}

TEST(UpdateDialogPosition, CentredOnTheWindowAndNeverNegative) {
  struct Row {
    QPoint main_top_left;
    QSize main_size;
    QSize dialog;
    QPoint expected;
  };
  // Each coordinate is the window's corner plus half the window minus half the dialog, and at
  // least 0. The first row gives 100 + 550 - 150 = 500 and 50 + 400 - 100 = 350. In the third,
  // -500 + 300 - 150 = -350 becomes 0 while the other coordinate stays 110, so the two are limited
  // independently.
  const Row rows[] = {
      {{100, 50}, {1100, 800}, {300, 200}, {100 + 550 - 150, 50 + 400 - 100}},
      {{0, 0}, {1101, 801}, {301, 201}, {550 - 150, 400 - 100}},  // each half drops its rest
      {{-500, 10}, {600, 400}, {300, 200}, {0, 10 + 200 - 100}},
      {{10, -300}, {400, 300}, {200, 200}, {10 + 200 - 100, 0}},
      {{0, 0}, {100, 80}, {300, 200}, {0, 0}},  // smaller than the dialog
      {{5, 5}, {0, 0}, {0, 0}, {5, 5}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(update_dialog_position(row.main_top_left, row.main_size, row.dialog), row.expected)
        << row.main_top_left.x() << "," << row.main_top_left.y();
}

TEST(UpdateUserAgent, SaysWindowsEverywhere) {
  EXPECT_EQ(update_user_agent().toStdString(), our_user_agent().toStdString());
}

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

// A version of a million characters is cut in the dialog, and the dialog stays on the screen
// with both its buttons.
TEST_F(OnDemandUpdate, ALongVersionIsCutAndTheDialogStaysOnTheScreen) {
  // The letters add no digits, so the comparison of versions still sees the newer one while the
  // text grows to more than a million characters.
  const std::string version = test::newer_version() + std::string(1'000'000, 'A');
  serve_manifest(R"({"version": ")" + version + R"("})");
  test::TestUpdateHost& window = open_window();
  DialogDriver driver(window, Answer::no);
  window.on_demand.run();
  ASSERT_TRUE(driver.seen().shown);
  // The cut text has PRINTABLE_MAX_CHARS characters in all: one fewer from the version, and the
  // ellipsis as the last. The version is plain ASCII, so cutting by bytes cuts between characters.
  const QString shown =
      QString::fromStdString(version.substr(0, PRINTABLE_MAX_CHARS - 1)) + "\u2026";
  EXPECT_THAT(driver.seen().message.toStdString(),
              HasSubstr("\nNew: " + shown.toStdString() + "\n"));
  EXPECT_LT(driver.seen().message.size(), 1000);
  EXPECT_TRUE(driver.seen().screen.contains(driver.seen().frame))
      << driver.seen().frame.width() << " px wide";
}

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

// Until its signature holds, the download lies under a name no one would start; then it gets
// the installer's (or the archive's) name.
TEST_F(OnDemandUpdate, TheDownloadGetsItsNameOnlyOnceVerified) {
  // The second address ends in a query, so the archive has to be recognised from the path and not
  // from the end of the whole address.
  for (const char* path : {"/r/Setup.exe", "/r/Bundle.zip?x=1"}) {
    SCOPED_TRACE(path);
    const bool is_zip = QByteArray(path).contains(".zip");
    const std::string content =
        is_zip ? zip_bytes({{"Vyrnak_Translator_Setup_6.2.0.exe", installer_script()}})
               : installer_script();
    // The server's routes go by path alone, and the signature lies beside the path, not after the
    // query.
    const std::string route_path = is_zip ? "/r/Bundle.zip" : path;
    serve_manifest(R"({"version": "6.2.0", "download": ")" + url(path) + R"("})");
    server_.route(QString::fromStdString(route_path), bytes_route(content));
    const std::string signature = signature_of(content);
    std::vector<std::string> while_verifying;
    // The signature is requested when the download is complete and not yet verified. Listing the
    // update folder inside this handler therefore shows the names at just that moment.
    server_.route(QString::fromStdString(route_path + ".minisig"),
                  [&](const test::RecordedRequest&) {
                    for (const auto& folder : fs::directory_iterator(temp_dir_))
                      for (const auto& e : fs::directory_iterator(folder.path()))
                        while_verifying.push_back(e.path().filename().string());
                    return bytes_route(signature);
                  });
    window_.reset();
    desktop_.started.clear();
    fs::remove_all(temp_dir_);
    fs::create_directories(temp_dir_);
    test::TestUpdateHost& window = open_window();
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
    EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
    // Exactly one file, with a name that has no .exe or .zip ending. After the run the same
    // content stands under its final name and the temporary name is gone.
    EXPECT_EQ(while_verifying, std::vector<std::string>{"download.part"});
    const fs::path folder = update_folder();
    EXPECT_FALSE(fs::exists(folder / "download.part"));
    EXPECT_TRUE(fs::exists(folder / "Vyrnak_Translator_Setup_6.2.0.exe"));
    EXPECT_EQ(fs::exists(folder / "Vyrnak_Translator_6.2.0.zip"), is_zip);
    EXPECT_EQ(desktop_.started.size(), 1u);
    ASSERT_TRUE(wait_for([&] { return fs::exists(marker_) && !read_bytes(marker_).empty(); }));
    // The next round waits for a marker again, and one left from this round would satisfy it at
    // once.
    fs::remove(marker_);
  }
}

// A signed archive beyond the limits of entries or of unpacked bytes fails, and leaves nothing.
TEST_F(OnDemandUpdate, ArchiveLimitsFailTheDownloadAndLeaveNothing) {
  std::vector<ZipEntry> many;
  // Twelve files, a.txt to l.txt. With the installer that makes 13 entries, above the limit of 10
  // set below.
  for (char c = 'a'; c < 'a' + 12; ++c) many.push_back({std::string(1, c) + ".txt", "x"});
  many.push_back({"Vyrnak_Translator_Setup_6.2.0.exe", installer_script()});
  struct Row {
    const char* what;
    std::vector<ZipEntry> entries;
    const char* description;
  };
  // Each row breaks one limit: 13 entries against 10, or a padding file whose 5000 bytes alone
  // exceed 4000. Both archives are correctly signed and contain the right installer, so the limits
  // are the only ground for the failure.
  const Row rows[] = {
      {"too many entries", many, "The archive holds 13 entries, more than the 10 accepted."},
      {"too many bytes",
       {{"Vyrnak_Translator_Setup_6.2.0.exe", installer_script()},
        {"pad.bin", std::string(5000, 'z')}},
       "The archive unpacks to more than 4000 bytes."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    serve_manifest(R"({"version": "6.2.0", "download": ")" + url("/r/Bundle.zip") + R"("})");
    serve_signed("/r/Bundle.zip", zip_bytes(row.entries));
    window_.reset();
    desktop_.messages.clear();
    test::TestUpdateHost& window = open_window();
    // The limits belong to the window's check, so they have to be set again for each new window,
    // before run().
    window.on_demand.tuning.max_archive_entries = 10;
    window.on_demand.tuning.max_extracted_bytes = 4000;
    DialogDriver driver(window, Answer::yes);
    window.on_demand.run();
    expect_only_box(MessageKind::error, "Download failed.\n\n");
    EXPECT_THAT(desktop_.messages[0].text.toStdString(), HasSubstr(row.description));
    expect_nothing_started();
  }
}

}  // namespace
}  // namespace vyrnak::app
