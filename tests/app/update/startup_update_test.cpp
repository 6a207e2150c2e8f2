// The start-up update check against a real server on 127.0.0.1: the window on the offscreen
// platform, boxes and the browser through the recording desktop, records read from the log.
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>
#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <QtGlobal>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fake_desktop.h"
#include "main_window.h"
#include "printable.h"
#include "status_explanation.h"
#include "test_http_server.h"
#include "test_update_host.h"
#include "update/update_progress.h"
#include "update_addresses.h"
#include "window_system.h"

namespace vyrnak::app {
namespace {

using namespace std::chrono_literals;
using test::RecordingDesktop;
using test::TestHttpServer;
using test::TestRoute;
// Config files are written with nlohmann; the program reads them with its own reader.
using WrittenJson = nlohmann::ordered_json;

const QString FAILED_TITLE = QStringLiteral("Update Check Failed");
// Every failure box opens with these words and a blank line. The reason follows, and
// expect_failure() checks that something does.
const QString FAILED_START = QStringLiteral("Could not check for updates.\n\n");

// The installed version is fixed at 6.1.0 here, and the manifests below are chosen as older, equal
// or newer against it. The argument is decoded as UTF-8, so a version that was cut and ends in an
// ellipsis also compares correctly.
QString question_text(const char* latest) {
  return QStringLiteral(
             "An update is available.\n\nInstalled: 6.1.0\nLatest: %1\n\n"
             "You must update before using the translator.\n\nOpen download page now?")
      .arg(QString::fromUtf8(latest));
}

// A test writes config.json, calls start(), which returns once the check has ended, and then calls
// one of the expect_ helpers. Config, log, recording desktop and server are new for each test.
// Within one test they are shared, so a test that runs several checks has to clear the recorded
// boxes and the log between them.
class StartupUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // An address in the environment wins over config.json, as EnvironmentGivesTheAddress shows, so
    // one left over from the developer's shell would send the check away from the test's own
    // server.
    vyrnak::test::clear_update_addresses();
    ASSERT_TRUE(dir_.isValid());
    ASSERT_TRUE(log_.setup(dir_.filePath("LOG")));
    ASSERT_TRUE(server_.is_listening()) << server_.error().toStdString();
  }
  void TearDown() override {
    // qputenv changes the whole process, so without this a test that sets a variable would hand
    // its address to the tests that run after it.
    for (const char* name : {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL"}) qunsetenv(name);
  }

  // Truncate makes each call replace the whole file, so no setting from an earlier call survives.
  // An ASSERT that fails here ends only this helper, not the test that called it.
  void write_config(const WrittenJson& config) {
    QFile file(dir_.filePath("config.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(config.dump()));
  }
  // The file then holds this one setting and nothing else. The full address is built at run time
  // because the server's port is not known before.
  void point_config_at(const char* path) {
    write_config({{"update_manifest_url", server_.url(path).toString().toStdString()}});
  }

  // Builds and shows a host and runs the start-up sequence to its end.
  test::TestUpdateHost& start(HttpLimits limits = fast_limits()) {
    // window_ has to be set before the sequence runs, because route handlers reach the window
    // through it while the request is open. On a second call the assignment destroys the window of
    // the previous run.
    window_ = std::make_unique<test::TestUpdateHost>(dir_.path(), desktop_, log_);
    window_->startup.limits = limits;
    window_->show();
    window_->startup.run_sequence();
    return *window_;
  }

  // Long enough for a local server on a slow machine, yet a check that hangs still ends within 10
  // seconds. Tests about timeouts shorten one of the two values and leave the other out of reach.
  static HttpLimits fast_limits() {
    HttpLimits limits;
    limits.wait_timeout = 5s;
    limits.overall_timeout = 10s;
    return limits;
  }

  // Reads the host in window_, so it needs start() or a host built by the test. Tests that run the
  // real window leave window_ null and use window_controls_disabled().
  bool controls_enabled() const { return window_->controls_enabled; }
  bool controls_disabled() const { return !window_->controls_enabled; }
  // The real window's controls, for the tests that run the real window.
  bool window_controls_disabled() const {
    // One enabled button is enough to turn the result false: the update button gives the starting
    // value, and each translator button can only lower it.
    bool none = !real_window_->update_btn->isEnabled();
    for (QPushButton* button : real_window_->_translator_buttons)
      none = none && !button->isEnabled();
    return none;
  }

  QString log_text() const {
    QFile file(dir_.filePath("LOG/app.log"));
    // A log that can't be opened reads as empty text. Checks that count a record then fail, while
    // checks that a record is absent pass.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

  // Exactly one warning box "Update Check Failed" whose description holds `part`, one ERROR
  // record, and the window usable.
  void expect_failure(const QString& part = {}) {
    // The lines below index messages[0], so the helper has to stop here when no box was recorded.
    ASSERT_EQ(desktop_.messages.size(), 1u);
    EXPECT_EQ(desktop_.messages[0].kind, MessageKind::warning);
    EXPECT_EQ(desktop_.messages[0].title, FAILED_TITLE);
    EXPECT_TRUE(desktop_.messages[0].text.startsWith(FAILED_START))
        << desktop_.messages[0].text.toStdString();
    // The opening words alone would pass the check above; a longer text proves that a reason
    // follows them.
    EXPECT_GT(desktop_.messages[0].text.size(), FAILED_START.size());
    // Without an argument `part` is empty, which every text contains, so callers that don't care
    // about the reason pass here.
    EXPECT_TRUE(desktop_.messages[0].text.contains(part))
        << desktop_.messages[0].text.toStdString();
    EXPECT_TRUE(desktop_.questions.empty());
    // The line break in the pattern pins the end of the record's first line, so a reason appended
    // to that line would bring the count to 0. The count covers the whole file, which is why loops
    // remove the log before each pass.
    EXPECT_EQ(log_text().count(QStringLiteral("[ERROR] vyrnak-ui: Update check failed\n")), 1)
        << log_text().toStdString();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(controls_enabled());
  }

  void expect_nothing_shown() {
    // The streamed text is evaluated only when the expectation fails, that is when a message
    // exists, so indexing [0] is in range.
    EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
    EXPECT_TRUE(desktop_.questions.empty());
    EXPECT_TRUE(desktop_.opened_urls.empty());
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(controls_enabled());
    // Only errors are ruled out. INFO records may be there, such as the one for a skipped or a
    // cancelled check.
    EXPECT_FALSE(log_text().contains("[ERROR]")) << log_text().toStdString();
  }

  // Holds for Yes and No alike, since the window closes after either answer. What was opened in
  // the browser is left to the caller. The controls stay disabled because the window never becomes
  // usable again.
  void expect_closed_after_question(const char* latest) {
    ASSERT_EQ(desktop_.questions.size(), 1u);
    EXPECT_EQ(desktop_.questions[0].title, QStringLiteral("Update Required"));
    EXPECT_EQ(desktop_.questions[0].text, question_text(latest));
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(controls_disabled());
  }

  // Members are destroyed in reverse order, so the windows go first, then the server, desktop and
  // log, and last this directory, which deletes config.json and LOG with it.
  QTemporaryDir dir_;
  AppLog log_;
  RecordingDesktop desktop_;
  TestHttpServer server_;
  std::unique_ptr<test::TestUpdateHost> window_;
  // Stays null except in tests that need the real status line, buttons or close handling.
  std::unique_ptr<VyrnakApp> real_window_;
};

TEST_F(StartupUpdate, WithoutAddressLogsAndEnablesAtOnce) {
  // Both settings are in the file, but empty text and null don't count as present, so this equals
  // a file with no address at all.
  write_config({{"update_manifest_url", ""}, {"manifest_url", nullptr}});
  start();
  expect_nothing_shown();
  EXPECT_TRUE(server_.requests().isEmpty());
  // MultilineOption lets ^ match at any line start, so the record need not be the first in the
  // log. The pattern also pins the comma and three digits of milliseconds after the time.
  EXPECT_TRUE(log_text().contains(QRegularExpression(
      "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} \\[INFO\\] vyrnak-ui: No "
      "update_manifest_url configured; skipping update check\\.\n",
      QRegularExpression::MultilineOption)))
      << log_text().toStdString();
}

// DecideTheOutcome maps each value to one expect_ helper: nothing leaves the window usable,
// question closes it, failure shows one box.
enum class Outcome { nothing, question, failure };

struct ManifestCase {
  const char* name;
  TestRoute route;
  Outcome outcome;
  const char* latest_or_part = "";  // the version asked about, or a part of the description
};

// Takes a C string, which ends at its first NUL. The text_after_nul row therefore calls
// TestRoute::json with an explicit length: 19 bytes of object, the NUL and one more brace make 21.
TestRoute json(const char* body) { return TestRoute::json(body); }

class Manifests : public StartupUpdate, public ::testing::WithParamInterface<ManifestCase> {};

TEST_P(Manifests, DecideTheOutcome) {
  const ManifestCase& c = GetParam();
  server_.route("/manifest.json", c.route);
  point_config_at("/manifest.json");
  start();
  // Exactly one request, also for the 404 and 500 rows: a failed check is not retried.
  EXPECT_EQ(server_.request_count("/manifest.json"), 1);
  switch (c.outcome) {
    case Outcome::nothing: expect_nothing_shown(); break;
    case Outcome::question: expect_closed_after_question(c.latest_or_part); break;
    case Outcome::failure: expect_failure(QString::fromUtf8(c.latest_or_part)); break;
  }
}

// Versions compare piece by piece as numbers, so 6.10.0 is newer than 6.1.0. In v6.2.0 the first
// piece reads as zero, and the last piece of 6.1.1-rc1 does not count as 1, so neither asks. A
// zero or empty version counts as missing and appVersion is read; 7 is present but not text, so it
// fails. In the nested row the array starts after 12 characters and the object is level 1, so
// bracket 512 opens level 513, at column 12 + 512 = 524.
INSTANTIATE_TEST_SUITE_P(
    Table, Manifests,
    ::testing::Values(
        ManifestCase{"same_version", json(R"({"version":"6.1.0"})"), Outcome::nothing},
        ManifestCase{"fourth_piece_ignored", json(R"({"version":"6.1.0.9"})"), Outcome::nothing},
        ManifestCase{"ten_beats_one", json(R"({"version":"6.10.0"})"), Outcome::question, "6.10.0"},
        ManifestCase{"two_pieces", json(R"({"version":"6.2"})"), Outcome::question, "6.2"},
        ManifestCase{"leading_v_reads_zero", json(R"({"version":"v6.2.0"})"), Outcome::nothing},
        ManifestCase{"release_candidate", json(R"({"version":"6.1.1-rc1"})"), Outcome::nothing},
        ManifestCase{"number_is_a_failure", json(R"({"version":7})"), Outcome::failure,
                     "not text but a number (7)"},
        ManifestCase{"big_integer_is_a_failure_with_its_digits",
                     json(R"({"version":123456789012345678901234567890})"), Outcome::failure,
                     "not text but a number (123456789012345678901234567890)"},
        ManifestCase{"zero_with_an_exponent_is_not_present",
                     json(R"({"version":0e5,"appVersion":"6.2.0"})"), Outcome::question, "6.2.0"},
        ManifestCase{"nested_90000_levels",
                     TestRoute::json("{\"version\": " + QByteArray(90000, '[') +
                                     QByteArray(90000, ']') + ", \"url\": \"x\"}"),
                     Outcome::failure, "line 1, column 524: nesting deeper than 512 levels"},
        ManifestCase{"empty_version_then_app_version",
                     json(R"({"version":"","appVersion":"6.2.0"})"), Outcome::question, "6.2.0"},
        ManifestCase{"latest_object_not_read",
                     json(R"({"latest":{"version":"6.2.0"},"version":"6.0.0"})"), Outcome::nothing},
        ManifestCase{"no_version", json(R"({"downloadUrl":"https://example.org/"})"),
                     Outcome::nothing},
        ManifestCase{"byte_order_mark", json("\xEF\xBB\xBF{\"version\":\"6.2.0\"}"),
                     Outcome::failure, "byte-order mark"},
        ManifestCase{"not_json", json("<html>not json</html>"), Outcome::failure, "not valid JSON"},
        ManifestCase{"text_after_nul",
                     TestRoute::json(QByteArray("{\"version\":\"6.2.0\"}\0{", 21)),
                     Outcome::failure, "NUL byte"},
        ManifestCase{"top_level_array", json(R"([{"version":"6.2.0"}])"), Outcome::failure,
                     "not a JSON object"},
        ManifestCase{"not_found", TestRoute::text(404, "nope"), Outcome::failure, "HTTP Error 404"},
        ManifestCase{"server_error", TestRoute::text(500, "{}"), Outcome::failure,
                     "HTTP Error 500"}),
    [](const ::testing::TestParamInfo<ManifestCase>& info) {
      // gtest builds the test's name from this, so names within a table have to be unique and made
      // of letters, digits and underscores.
      return std::string(info.param.name);
    });

TEST_F(StartupUpdate, ControlsStayDisabledWhileTheRequestRuns) {
  // Starts as false, so the test also fails if the handler never runs.
  bool disabled_during_request = false;
  server_.route("/manifest.json", [&](const test::RecordedRequest&) {
    // The handler runs outside the window's thread, so it hands the look at the controls to that
    // thread and waits. This works only because the check keeps processing events while its
    // request is open; a check that blocked the window's thread would leave both sides waiting.
    QMetaObject::invokeMethod(
        window_.get(), [&] { disabled_during_request = controls_disabled(); },
        Qt::BlockingQueuedConnection);
    return json(R"({"version":"6.1.0"})");
  });
  point_config_at("/manifest.json");
  start();
  EXPECT_TRUE(disabled_during_request);
  expect_nothing_shown();
}

// The first manifest would bring the question and the second a failure box. Closing the window
// first has to suppress both.
TEST_F(StartupUpdate, WindowClosedDuringTheRequestEndsQuietly) {
  for (const char* manifest : {R"({"version":"6.2.0"})", "not json"}) {
    // The manifest is captured by value because the handler stays registered after this pass's
    // loop variable is gone. The blocking call holds the answer back until close() has returned,
    // so the check sees the closed window before any manifest.
    server_.route("/manifest.json", [&, manifest](const test::RecordedRequest&) {
      // The window manager's close button, while the window waits for this answer.
      QMetaObject::invokeMethod(
          window_.get(), [this] { window_->close(); }, Qt::BlockingQueuedConnection);
      return json(manifest);
    });
    point_config_at("/manifest.json");
    // The desktop is shared by both passes, so a box from the first must not count against the
    // second. start() brings a new window by itself.
    desktop_.messages.clear();
    start();
    EXPECT_TRUE(desktop_.questions.empty());
    EXPECT_TRUE(desktop_.messages.empty());
    EXPECT_FALSE(window_->isVisible());
    EXPECT_TRUE(controls_disabled());
  }
}

// The manifest is raw JSON text, so a row decides for itself which of the address keys are there,
// empty, null or of the wrong type.
struct PageCase {
  const char* name;
  const char* manifest;
  const char* opened;  // "" for the maker's page
};

class DownloadPages : public StartupUpdate, public ::testing::WithParamInterface<PageCase> {};

TEST_P(DownloadPages, YesOpensTheFirstPresentWebPage) {
  server_.route("/m", json(GetParam().manifest));
  point_config_at("/m");
  desktop_.answer_yes = true;
  start();
  expect_closed_after_question("6.2.0");
  ASSERT_EQ(desktop_.opened_urls.size(), 1u);
  // The dereference looks at the first character, which is the terminator when the row names no
  // page. The host's own maker address is then expected.
  const QUrl expected =
      *GetParam().opened ? QUrl(GetParam().opened) : QUrl(window_->maker_host() + "/");
  EXPECT_EQ(desktop_.opened_urls[0], expected) << desktop_.opened_urls[0].toString().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, DownloadPages,
    ::testing::Values(
        PageCase{
            "download_url_camel",
            R"({"version":"6.2.0","downloadUrl":"https://example.org/a","url":"https://example.org/c"})",
            "https://example.org/a"},
        PageCase{"download_url_snake",
                 R"({"version":"6.2.0","downloadUrl":"","download_url":"http://example.org/b"})",
                 "http://example.org/b"},
        PageCase{"url_last",
                 R"({"version":"6.2.0","downloadUrl":null,"url":"https://example.org/c"})",
                 "https://example.org/c"},
        PageCase{"none_gives_maker_page", R"({"version":"6.2.0"})", ""},
        PageCase{"javascript_is_no_page",
                 R"j({"version":"6.2.0","downloadUrl":"javascript:alert(1)"})j", ""},
        PageCase{"file_is_no_page", R"({"version":"6.2.0","downloadUrl":"file:///etc/passwd"})",
                 ""},
        PageCase{"custom_scheme_is_no_page",
                 R"({"version":"6.2.0","downloadUrl":"vyrnak-update://run"})", ""},
        PageCase{"number_is_no_page",
                 R"({"version":"6.2.0","downloadUrl":5,"url":"https://x.org/"})", ""},
        // Read as a browser reads them, percent-encoded.
        PageCase{"space_in_the_path",
                 R"({"version":"6.2.0","downloadUrl":"https://example.org/dl page.html"})",
                 "https://example.org/dl%20page.html"},
        PageCase{"bar_and_non_ascii",
                 R"({"version":"6.2.0","downloadUrl":"https://example.org/a|b/\u00fc.html"})",
                 "https://example.org/a%7Cb/%C3%BC.html"}),
    [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

// The manifest names a valid page, so an empty list of opened addresses can come only from the
// answer. The window closes all the same, because the update is required.
TEST_F(StartupUpdate, NoOrClosedQuestionOpensNothingAndStillCloses) {
  server_.route("/m", json(R"({"version":"7.0.0","downloadUrl":"https://example.org/a"})"));
  point_config_at("/m");
  desktop_.answer_yes = false;  // the fake's No also stands for a question closed unanswered
  start();
  expect_closed_after_question("7.0.0");
  EXPECT_TRUE(desktop_.opened_urls.empty());
}

struct AddressCase {
  const char* name;
  WrittenJson first;                // update_manifest_url; discarded: not in the file
  const char* kept_with = nullptr;  // a part of the failure when the first setting counts
};

class AddressFallback : public StartupUpdate, public ::testing::WithParamInterface<AddressCase> {};

// The one rule of "present" decides whether the first setting counts.
TEST_P(AddressFallback, FalsyFirstSettingFallsToManifestUrl) {
  // This manifest reports the installed version, so falling back to it ends with nothing shown,
  // while keeping a bad first setting ends in a failure box.
  server_.route("/second", json(R"({"version":"6.1.0"})"));
  WrittenJson config = {{"manifest_url", server_.url("/second").toString().toStdString()}};
  // A discarded value stands for a missing key. It must not be written, since nlohmann would dump
  // it as text that is not JSON.
  if (!GetParam().first.is_discarded()) config["update_manifest_url"] = GetParam().first;
  write_config(config);
  start();
  if (GetParam().kept_with != nullptr) {
    // A first setting that counts but can't be used is reported. The valid second address is not
    // tried in its place.
    EXPECT_EQ(server_.request_count("/second"), 0);
    expect_failure(QString::fromUtf8(GetParam().kept_with));
    return;
  }
  EXPECT_EQ(server_.request_count("/second"), 1);
  expect_nothing_shown();
}

// Null, false, both zeros and empty text, array or object give way to manifest_url. A space or a
// tab is text that isn't empty, so it counts and then fails as an address; the message quotes it,
// the tab as a visible \t. An array with one element counts too and fails for its type.
INSTANTIATE_TEST_SUITE_P(
    Table, AddressFallback,
    ::testing::Values(AddressCase{"absent", WrittenJson(WrittenJson::value_t::discarded)},
                      AddressCase{"null", WrittenJson(nullptr)},
                      AddressCase{"false", WrittenJson(false)}, AddressCase{"zero", WrittenJson(0)},
                      AddressCase{"empty_text", WrittenJson("")},
                      AddressCase{"zero_float", WrittenJson(0.0)},
                      AddressCase{"empty_array", WrittenJson::array()},
                      AddressCase{"empty_object", WrittenJson::object()},
                      AddressCase{"blank_counts", WrittenJson(" "), "not: \" \""},
                      AddressCase{"tab_counts", WrittenJson("\t"), "not: \"\\t\""},
                      AddressCase{"array_counts", WrittenJson::array({"x"}),
                                  "not text but an array"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// Both manifests would end the same way, so only the request counts tell which address was used.
TEST_F(StartupUpdate, EnvironmentGivesTheAddress) {
  server_.route("/env", json(R"({"version":"6.1.0"})"));
  server_.route("/file", json(R"({"version":"6.1.0"})"));
  point_config_at("/file");
  qputenv("VYRNAK_UPDATE_MANIFEST_URL", server_.url_bytes("/env"));
  start();
  EXPECT_EQ(server_.request_count("/env"), 1);
  EXPECT_EQ(server_.request_count("/file"), 0);
}

// This test writes no config.json, so the variable has to work without one.
TEST_F(StartupUpdate, OnlyManifestUrlVariableIsEnough) {
  server_.route("/env", json(R"({"version":"6.2.0"})"));
  qputenv("VYRNAK_MANIFEST_URL", server_.url_bytes("/env"));
  start();
  EXPECT_EQ(server_.request_count("/env"), 1);
  expect_closed_after_question("6.2.0");
}

TEST_F(StartupUpdate, NonWebAddressesFailWithoutRequest) {
  for (const WrittenJson& address :
       {WrittenJson("file:///etc/passwd"), WrittenJson("qrc:/manifest.json"),
        WrittenJson("data:application/json,{\"version\":\"9\"}"), WrittenJson(5),
        WrittenJson::array({"http://127.0.0.1/"})}) {
    // expect_failure() wants exactly one box and one ERROR record, so each pass starts with both
    // cleared. Removing the log relies on the file being created again at the next record.
    desktop_.messages.clear();
    write_config({{"update_manifest_url", address}});
    QFile::remove(dir_.filePath("LOG/app.log"));
    start();
    expect_failure();
    // Text is refused for its scheme, while the number and the array are refused earlier for their
    // type, hence two different reasons.
    if (address.is_string())
      EXPECT_TRUE(desktop_.messages[0].text.contains("Only http and https"));
    else
      EXPECT_TRUE(desktop_.messages[0].text.contains("address is not text"));
  }
  EXPECT_TRUE(server_.requests().isEmpty());
}

// Covers both forms of redirect target: first a full address with status 301, then a bare path
// with 302, which has to be resolved against the address that sent it.
TEST_F(StartupUpdate, RedirectChainIsFollowed) {
  server_.route("/old", TestRoute::redirect(server_.url_bytes("/older"), 301));
  server_.route("/older", TestRoute::redirect("/manifest.json", 302));
  server_.route("/manifest.json", json(R"({"version":"6.2.0"})"));
  point_config_at("/old");
  start();
  expect_closed_after_question("6.2.0");
}

// Every single answer is a valid redirect, so only a bound on the client's side can end this.
TEST_F(StartupUpdate, RedirectLoopFails) {
  server_.route("/a", TestRoute::redirect("/b"));
  server_.route("/b", TestRoute::redirect("/a"));
  point_config_at("/a");
  start();
  expect_failure();
}

TEST_F(StartupUpdate, SelfSignedHttpsFails) {
  TestHttpServer tls(TestHttpServer::Tls::self_signed);
  ASSERT_TRUE(tls.is_listening()) << tls.error().toStdString();
  tls.route("/m", json(R"({"version":"9.0.0"})"));
  write_config({{"update_manifest_url", tls.url("/m").toString().toStdString()}});
  start();
  expect_failure();
  // No request arrived, so the connection was refused over the certificate before anything was
  // asked. The manifest's 9.0.0 would otherwise have brought the question.
  EXPECT_EQ(tls.request_count("/m"), 0);
}

// The overall limit stays at 10 seconds, so only the 300 ms wait for an answer can end this check,
// and the message has to name that limit.
TEST_F(StartupUpdate, StallingServerFailsAfterTheWait) {
  TestRoute stall;
  stall.stall = true;
  server_.route("/m", stall);
  point_config_at("/m");
  HttpLimits limits = fast_limits();
  limits.wait_timeout = 300ms;
  start(limits);
  expect_failure(QStringLiteral("did not answer within 300 ms"));
}

// One byte every 20 ms never leaves a gap near the 1 s wait, so that limit can't fire. The more
// than 20000 bytes would take over 400 seconds, so the overall limit of 400 ms has to end it.
TEST_F(StartupUpdate, TricklingServerFailsAtTheOverallLimit) {
  TestRoute trickle = json(R"({"version":"6.2.0"}                                    )");
  trickle.body += QByteArray(20000, ' ');
  trickle.trickle_bytes = 1;
  trickle.trickle_interval_ms = 20;
  server_.route("/m", trickle);
  point_config_at("/m");
  HttpLimits limits = fast_limits();
  limits.wait_timeout = 1s;
  limits.overall_timeout = 400ms;
  start(limits);
  expect_failure(QStringLiteral("longer than 400 ms"));
}

TEST_F(StartupUpdate, ManifestOverOneMebibyteFails) {
  TestRoute big = json(R"({"version":"6.2.0"})");
  // 1 << 20 is 1048576, so the 19 bytes of JSON push the body over one mebibyte. Spaces after the
  // object keep it valid JSON, which leaves the size as the only reason to fail.
  big.body += QByteArray(1 << 20, ' ');
  server_.route("/m", big);
  point_config_at("/m");
  start();
  expect_failure(QStringLiteral("bytes accepted"));
}

// Lines of app.log that begin the way a record begins.
int record_starts(const QString& log) {
  // Outside text that got its own line with a time stamp would count as a further record.
  // Continuation lines of a genuine record don't begin this way and are not counted.
  return static_cast<int>(log.count(QRegularExpression(
      R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} \[)", QRegularExpression::MultilineOption)));
}

struct ForgeryCase {
  const char* name;
  TestRoute route;      // served at /m
  std::string address;  // update_manifest_url; "{host}" stands for the server's host:port
  const char* secret;   // must appear neither in the log nor in the box
  const char* shown;    // must appear in the box, made printable
};

// The reason phrase of an error status is repeated in the failure box, which makes it a way for
// the server's words to reach both the box and the log.
TestRoute with_reason(QByteArray reason) {
  TestRoute route = TestRoute::text(404, "nope");
  route.reason = std::move(reason);
  return route;
}

class Forgeries : public StartupUpdate, public ::testing::WithParamInterface<ForgeryCase> {};

TEST_P(Forgeries, OutsideTextNeitherForgesARecordNorLeaksASecret) {
  const ForgeryCase& c = GetParam();
  server_.route("/m", c.route);
  std::string address = c.address;
  const std::string host = "127.0.0.1:" + std::to_string(server_.port());
  // The port is known only at run time, so the table carries a placeholder. 6 is the length of
  // "{host}". The ftp row has none and is used unchanged.
  if (const std::size_t at = address.find("{host}"); at != std::string::npos)
    address.replace(at, 6, host);
  write_config({{"update_manifest_url", address}});
  start();
  expect_failure(QString::fromUtf8(c.shown));
  const QString log = log_text();
  EXPECT_EQ(record_starts(log), 1) << log.toStdString();  // the one ERROR record
  // Carriage return, escape, bell, next line and line separator. The line feed is missing here
  // because the log and the box use it themselves; a forged one is caught by the record count
  // above and the check below.
  for (const QChar bad : {QChar('\r'), QChar(0x1B), QChar(0x07), QChar(0x85), QChar(0x2028)}) {
    EXPECT_FALSE(log.contains(bad)) << c.name << ": U+" << std::hex << int(bad.unicode());
    EXPECT_FALSE(desktop_.messages[0].text.contains(bad)) << c.name;
  }
  // The forged words may appear inside a longer line, but not at the end of one, where they would
  // pass for a complete record.
  EXPECT_FALSE(log.contains("vyrnak-ui: forged\n")) << log.toStdString();
  // Rows without a secret skip this, since a search for empty text always finds it.
  if (*c.secret) {
    EXPECT_FALSE(log.contains(c.secret)) << log.toStdString();
    EXPECT_FALSE(desktop_.messages[0].text.contains(c.secret));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Forgeries,
    ::testing::Values(
        ForgeryCase{"reason_with_carriage_return",
                    with_reason("Not Found\r2026-01-01 00:00:00,000 [INFO] vyrnak-ui: forged"),
                    "http://{host}/m", "",
                    "HTTP Error 404: Not Found\\r2026-01-01 00:00:00,000 [INFO]"},
        ForgeryCase{"reason_with_escape_sequences",
                    with_reason("Not Found \x1B[2J\x1B]0;owned\x07 \xC2\x85"), "http://{host}/m",
                    "", "Not Found \\u{001B}[2J\\u{001B}]0;owned\\u{0007} \\u{0085} (http"},
        ForgeryCase{"address_with_a_line_feed", TestRoute::json("{}"),
                    "http://{host}/m\n2026-01-01 00:00:00,000 [INFO] vyrnak-ui: forged\xE2\x80\xA8",
                    "", ""},
        ForgeryCase{"password_of_another_scheme", TestRoute::json("{}"), "ftp://user:hunter2@h/x",
                    "hunter2", "not: \"ftp://h/x\""},
        ForgeryCase{"password_of_a_web_address", TestRoute::json("{}"),
                    "http://user:hunter2@{host}/missing", "hunter2", "HTTP Error 404"},
        ForgeryCase{"query_value", TestRoute::json("{}"), "http://{host}/missing?api_key=s3cr3t",
                    "s3cr3t", "/missing?api_key=\u2026)"}),
    [](const ::testing::TestParamInfo<ForgeryCase>& info) { return std::string(info.param.name); });

TEST_F(StartupUpdate, BlankAddressIsShownQuoted) {
  for (const char* blank : {" ", "\t"}) {
    desktop_.messages.clear();
    QFile::remove(dir_.filePath("LOG/app.log"));
    write_config({{"update_manifest_url", blank}});
    start();
    expect_failure();
    // The quotes make a blank address visible. Matching the end of the message, closing quote
    // included, would catch an address that had been trimmed: a space stays a space, a tab becomes
    // \t.
    const QString expected =
        QStringLiteral("Only http and https addresses can be fetched, not: \"") +
        (blank[0] == ' ' ? QStringLiteral(" ") : QStringLiteral("\\t")) + QStringLiteral("\"");
    EXPECT_TRUE(desktop_.messages[0].text.endsWith(expected))
        << desktop_.messages[0].text.toStdString();
  }
}

// The window manager's close button while the manifest request waits: the request is abandoned
// at once, nothing is shown or logged, and the event loop ends as a close ends it.
TEST_F(StartupUpdate, WindowManagerCloseDuringTheWaitEndsTheProgram) {
  TestRoute stall;
  stall.stall = true;
  server_.route("/m", [&](const test::RecordedRequest&) {
    // Naming the window as context runs the close on the window's thread. Unlike a blocking call
    // it lets the handler return at once, so the server goes on to stall and the close meets a
    // request that is really waiting.
    QTimer::singleShot(0, real_window_.get(),
                       [this] { test::close_from_window_manager(real_window_.get()); });
    return stall;
  });
  point_config_at("/m");
  HttpLimits limits;  // the real 15 s wait: the close must not wait for it
  real_window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop_, log_);
  // The limits have to be in place before show(), since no line here starts the check; the window
  // does so itself once it is shown and events run.
  real_window_->startup_check().limits = limits;
  real_window_->show();
  // Fires after 10 seconds, before the 15 s wait could end the request by itself. A close that
  // doesn't end the loop then gives exit code 1 and a failed test instead of a hang, while the
  // normal end gives 0.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  watchdog.start(10000);
  EXPECT_EQ(QApplication::exec(), 0) << "the close did not end the program";
  EXPECT_EQ(server_.request_count("/m"), 1);
  EXPECT_FALSE(real_window_->isVisible());
  EXPECT_TRUE(desktop_.messages.empty());
  EXPECT_TRUE(desktop_.questions.empty());
  EXPECT_FALSE(log_text().contains("[ERROR]")) << log_text().toStdString();
  EXPECT_TRUE(window_controls_disabled());
}

struct StatusCase {
  const char* name;
  TestRoute route;  // nothing for a config.json without an address
  bool with_address = true;
};

// What a screen reader hears from the window's status line: each value it changes to, and
// whether its name changed too (since the value before).
struct StatusHeard {
  std::vector<QString> values;
  std::vector<bool> with_name;
  bool name_changed = false;
};
// Qt takes the accessibility listener as a plain function, which can't carry state, so what was
// heard lives in one static object. SetUp() resets it, because it outlasts each test.
StatusHeard& status_heard() {
  static StatusHeard heard;
  return heard;
}
void listen_to_status_line(QAccessibleEvent* event) {
  if (qobject_cast<StatusLine*>(event->object()) == nullptr) return;
  StatusHeard& heard = status_heard();
  // A name change is only remembered until the next value change, which takes it and clears it.
  // Name, value, value would therefore give true, false: each value needs its own name change
  // before it.
  if (event->type() == QAccessible::NameChanged) heard.name_changed = true;
  if (event->type() == QAccessible::ValueChanged) {
    heard.values.push_back(static_cast<QAccessibleValueChangeEvent*>(event)->value().toString());
    heard.with_name.push_back(std::exchange(heard.name_changed, false));
  }
}

class StatusDuringTheCheck : public StartupUpdate,
                             public ::testing::WithParamInterface<StatusCase> {
 protected:
  // As when a screen reader is running: events are sent, here to the listener.
  void SetUp() override {
    StartupUpdate::SetUp();
    status_heard() = {};
    // The listener goes in before accessibility is switched on, so no event is missed. TearDown()
    // undoes both in the reverse order, which keeps the listener out of the tests that follow.
    QAccessible::installUpdateHandler(&listen_to_status_line);
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
  }
  void TearDown() override {
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(false);
    QAccessible::installUpdateHandler(nullptr);
    StartupUpdate::TearDown();
  }
};

// "Checking for updates…" says why the controls are off while the request waits, on the status
// line and to a screen reader; it is gone before any question or box comes, and after the check.
TEST_P(StatusDuringTheCheck, SaysWhyTheControlsAreOffWhileTheRequestWaits) {
  const StatusCase& c = GetParam();
  // Notes the status line at the moment a box or question is asked for, before passing the call on
  // to the recording base. Looking after the check would be too late, as the line is empty by then
  // in any case.
  struct StatusDesktop : RecordingDesktop {
    std::vector<QString> status_at_box;
    void record(QWidget* parent) {
      // The cast is unchecked and relies on the check passing its main window as the parent.
      status_at_box.push_back(static_cast<QMainWindow*>(parent)->statusBar()->currentMessage());
    }
    void show_message(QWidget* parent, MessageKind kind, const QString& title,
                      const QString& text) override {
      record(parent);
      RecordingDesktop::show_message(parent, kind, title, text);
    }
    bool ask_yes_no(QWidget* parent, const QString& title, const QString& text) override {
      record(parent);
      return RecordingDesktop::ask_yes_no(parent, title, text);
    }
  } desktop;
  // Stays without a value when no request comes, which differs from a request that found the
  // status line empty. The row without an address depends on that difference.
  std::optional<QString> during_request;
  QStringList read_out;  // the status line's accessible name and value, while the request waits
  server_.route("/m", [&](const test::RecordedRequest&) {
    QMetaObject::invokeMethod(
        real_window_.get(),
        [&] {
          during_request = real_window_->statusBar()->currentMessage();
          QAccessibleInterface* line =
              QAccessible::queryAccessibleInterface(real_window_->status_line);
          if (line != nullptr)
            read_out = QStringList{line->text(QAccessible::Name), line->text(QAccessible::Value)};
        },
        Qt::BlockingQueuedConnection);
    return c.route;
  });
  if (c.with_address)
    point_config_at("/m");
  else
    write_config(WrittenJson::object());
  real_window_ = std::make_unique<VyrnakApp>(dir_.path(), desktop, log_);
  real_window_->startup_check().limits = fast_limits();
  real_window_->show();
  QElapsedTimer clock;
  clock.start();
  // The check ends in one of two ways: the question closes the window, or the controls come back.
  // The 20 seconds bound a check that does neither, and the expectations below then report it.
  while (real_window_->isVisible() && !real_window_->update_btn->isEnabled() &&
         clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

  const QString checking = QStringLiteral("Checking for updates…");
  if (c.with_address) {
    EXPECT_EQ(during_request, checking);
    EXPECT_EQ(read_out, (QStringList{checking, checking}));
    // Heard when it comes and when it goes, each with its name change.
    EXPECT_EQ(status_heard().values, (std::vector<QString>{checking, QString()}));
    EXPECT_EQ(status_heard().with_name, (std::vector<bool>{true, true}));
  } else {
    EXPECT_FALSE(during_request);
    EXPECT_TRUE(status_heard().values.empty());
  }
  // Rows that show no box leave this list empty and pass here; it matters for the failure and the
  // question.
  for (const QString& status : desktop.status_at_box) EXPECT_EQ(status, QString());
  EXPECT_EQ(real_window_->statusBar()->currentMessage(), QString());
}

INSTANTIATE_TEST_SUITE_P(
    Table, StatusDuringTheCheck,
    ::testing::Values(StatusCase{"up_to_date", json(R"({"version":"6.1.0"})")},
                      StatusCase{"failure_box", TestRoute::text(500, "{}")},
                      StatusCase{"update_question", json(R"({"version":"6.2.0"})")},
                      StatusCase{"no_address", json("{}"), false}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

enum class Check { startup, on_demand };
enum class Leave { cancel_button, escape };

struct CancelCase {
  const char* name;
  Check check;
  Leave leave;
};

class CancelTheManifestWait : public StartupUpdate,
                              public ::testing::WithParamInterface<CancelCase> {};

// Both checks offer Cancel once the manifest has kept them waiting; Cancel and Escape end the
// check as if no address were configured: nothing shown, nothing logged as a failure, the
// controls usable.
TEST_P(CancelTheManifestWait, EndsTheCheckAsIfNoAddressWereConfigured) {
  const CancelCase& c = GetParam();
  TestRoute stall;
  stall.stall = true;
  server_.route("/m", stall);
  point_config_at("/m");
  // Builds the host by hand instead of calling start(), because the delays of both checks have to
  // be set before either runs.
  window_ = std::make_unique<test::TestUpdateHost>(dir_.path(), desktop_, log_);
  window_->startup.limits = fast_limits();
  // Cancel is offered after 50 ms, far below the 5 s wait, so the test acts well before the
  // stalled request could fail with its own timeout.
  window_->startup.cancel_after = 50ms;
  window_->on_demand.tuning.manifest = fast_limits();
  window_->on_demand.tuning.cancel_after = 50ms;
  window_->show();

  QString label;
  bool left = false;
  // Both calls below block until the check ends, so the input has to come from a timer that fires
  // while the check waits.
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    auto* dialog = window_->findChild<QProgressDialog*>("manifestProgress");
    // Acts once, and only when the dialog is visible and active, since a key sent earlier could go
    // to another window. Until then each tick simply tries again.
    if (left || dialog == nullptr || !dialog->isVisible() || QApplication::activeWindow() != dialog)
      return;
    left = true;
    // Read before the input is sent, because the dialog may be gone once the check has ended.
    label = dialog->labelText();
    if (c.leave == Leave::cancel_button)
      test::click_from_window_system(dialog->findChild<QPushButton*>());
    else
      test::press_key_from_window_system(dialog, Qt::Key_Escape);
  });
  driver.start(10);
  if (c.check == Check::startup)
    window_->startup.run_sequence();
  else
    window_->on_demand.run();

  EXPECT_TRUE(left) << "no Cancel was offered";
  EXPECT_EQ(label, QStringLiteral("Checking for updates…"));
  EXPECT_EQ(server_.request_count("/m"), 1);
  EXPECT_TRUE(desktop_.messages.empty()) << desktop_.messages[0].text.toStdString();
  EXPECT_TRUE(desktop_.questions.empty());
  EXPECT_FALSE(log_text().contains("[ERROR]")) << log_text().toStdString();
  EXPECT_TRUE(window_->isVisible());
  EXPECT_TRUE(controls_enabled());
  // findChild also finds hidden widgets, so this asks that the dialog is destroyed and not merely
  // hidden.
  EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
  // The status line and the INFO record are checked only for the start-up check.
  if (c.check == Check::startup) {
    EXPECT_EQ(window_->statuses, (std::vector<QString>{"Checking for updates…", ""}));
    EXPECT_TRUE(log_text().contains("[INFO] vyrnak-ui: Update check cancelled"))
        << log_text().toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CancelTheManifestWait,
    ::testing::Values(CancelCase{"startup_cancel_button", Check::startup, Leave::cancel_button},
                      CancelCase{"startup_escape", Check::startup, Leave::escape},
                      CancelCase{"on_demand_cancel_button", Check::on_demand, Leave::cancel_button},
                      CancelCase{"on_demand_escape", Check::on_demand, Leave::escape}),
    [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });

// An answer that comes before the wait has lasted its while never shows the dialog; the wait
// offers its Cancel after one second unless told otherwise.
TEST_F(StartupUpdate, AQuickAnswerShowsNoProgressDialog) {
  server_.route("/m", json(R"({"version":"6.1.0"})"));
  point_config_at("/m");
  window_ = std::make_unique<test::TestUpdateHost>(dir_.path(), desktop_, log_);
  // The defaults are read before the lines below overwrite them.
  EXPECT_EQ(window_->startup.cancel_after, 1s);
  EXPECT_EQ(window_->on_demand.tuning.cancel_after, 1s);
  window_->startup.limits = fast_limits();
  // With an hour's delay no machine is slow enough to bring the dialog up rightly, so any dialog
  // seen was shown without regard to the delay.
  window_->startup.cancel_after = 1h;
  window_->on_demand.tuning.cancel_after = 1h;
  window_->show();
  bool dialog_seen = false;
  QTimer watcher;
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    // A dialog is a window of its own even when it has a parent, so it is listed among the
    // top-level widgets. Polling each millisecond while the checks run keeps a dialog that closes
    // again from being missed.
    for (QWidget* w : QApplication::topLevelWidgets())
      dialog_seen = dialog_seen || (qobject_cast<QProgressDialog*>(w) && w->isVisible());
  });
  watcher.start(1);
  window_->startup.run_sequence();
  window_->on_demand.run();
  EXPECT_FALSE(dialog_seen);
  // One request for each of the two checks, so both really ran.
  EXPECT_EQ(server_.request_count("/m"), 2);
}

}  // namespace
}  // namespace vyrnak::app

namespace vyrnak::app {
namespace {

// What a server says is shown and logged cut to PRINTABLE_MAX_CHARS characters ("…" included), and
// a status line or header beyond its limit is refused: no record or box grows with the server's
// words.
TEST_F(StartupUpdate, LongOutsideTextsAreCutOrRefused) {
  // Inside this test the lambda hides the function of the same name above; it takes a length and
  // answers 500.
  const auto with_reason = [](qsizetype length) {
    TestRoute route = TestRoute::text(500, "x");
    route.reason = QByteArray(length, 'R');
    return route;
  };
  TestRoute long_header = json(R"({"version":"6.1.0"})");
  long_header.headers.append({"X-Long", QByteArray(20'000, 'h')});
  struct Row {
    const char* what;
    TestRoute route;
    QString part;
  };
  // The first reason is short enough to be read and is only cut: PRINTABLE_MAX_CHARS - 1 letters
  // remain and the ellipsis is the last character counted. The other two rows exceed the limits on
  // the response itself, 200000 against 8192 bytes and over 20000 against 16384, so the whole
  // answer is refused.
  const Row rows[] = {
      {"reason phrase cut", with_reason(600),
       QStringLiteral("HTTP Error 500: ") + QString(PRINTABLE_MAX_CHARS - 1, 'R') +
           QStringLiteral("\u2026")},
      {"status line refused", with_reason(200'000),
       QStringLiteral("status line is longer than 8192 bytes")},
      {"header refused", long_header, QStringLiteral("beyond the limit of 16384 bytes")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    server_.route("/m", row.route);
    point_config_at("/m");
    desktop_.messages.clear();
    QFile::remove(dir_.filePath("LOG/app.log"));
    start();
    expect_failure(row.part);
    // Loose bounds that leave room for the fixed wording and the address but lie far below the
    // 20000 and 200000 bytes sent.
    EXPECT_LT(desktop_.messages[0].text.size(), 2000);
    EXPECT_LT(log_text().size(), 4000);
  }
}

TEST_F(StartupUpdate, ALongVersionIsCutInTheQuestion) {
  // The prefix has to be newer than the installed version, or no question would come. A million
  // letters stay below the 1048576 bytes of one mebibyte, so the manifest is accepted and only the
  // display is cut.
  const std::string version = test::newer_version() + std::string(1'000'000, 'A');
  server_.route("/m",
                TestRoute::json(QByteArray::fromStdString(R"({"version":")" + version + R"("})")));
  point_config_at("/m");
  start();
  // substr counts bytes, which equals characters for plain ASCII. The ellipsis is added as the
  // last permitted character, and question_text() decodes the result from UTF-8.
  const std::string shown = version.substr(0, PRINTABLE_MAX_CHARS - 1) + "\u2026";
  expect_closed_after_question(shown.c_str());
}

}  // namespace
}  // namespace vyrnak::app
