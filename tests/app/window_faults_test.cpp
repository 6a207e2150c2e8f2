// Faults of the desktop program found by using it as a new user would: the Input box's undo
// history, a desktop with no web browser, --help and --version, and a second start while the
// program runs (two real processes of the program, copied into folders of their own).
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fake_desktop.h"
#include "link_label.h"
#include "main_window.h"
#include "single_instance.h"
#include "test_files.h"
#include "text_box.h"
#include "vyrnak/version.h"

namespace vyrnak::app {
namespace {

TEST(InputHistory, PastingTranslatingAndClearingKeepsItUnderTheCap) {
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  test::RecordingDesktop desktop;
  VyrnakApp window(dir.path(), desktop, log);
  window.facade.translate_to_vyrnak_with_chant = [](std::string_view, const Options*) {
    return TranslationResult{"r", "g", ""};
  };
  auto* input = dynamic_cast<TextBox*>(window.txt_in);
  ASSERT_NE(input, nullptr);
  // Half the cap per paste: without a cap the history holds one more paste each cycle.
  const qsizetype size = OUTPUT_HISTORY_CAP / 2;
  const auto text = [size](char16_t letter) {
    QString lines(size, QChar(letter));
    for (qsizetype at = 80; at < size; at += 81) lines[at] = QLatin1Char('\n');
    return lines;
  };
  for (int cycle = 0; cycle < 4; ++cycle) {
    SCOPED_TRACE(cycle);
    QApplication::clipboard()->setText(text(u'a' + cycle));
    input->paste();
    ASSERT_EQ(input->toPlainText().size(), size);
    window.on_english_to_both();
    window.on_clear_all();
    EXPECT_LE(input->history_held(), OUTPUT_HISTORY_CAP + size + 1);
  }
  // The last Clear can still be undone.
  input->undo();
  EXPECT_EQ(input->toPlainText(), text(u'a' + 3));
  // Pasting over a large selection again and again stays under the cap as well.
  for (int paste = 0; paste < 3; ++paste) {
    input->selectAll();
    QApplication::clipboard()->setText(text(u'k' + paste));
    input->paste();
    EXPECT_LE(input->history_held(), OUTPUT_HISTORY_CAP + size + 1) << "paste " << paste;
  }
}

// The real desktop with its boxes recorded instead of shown.
class BoxRecordingDesktop : public RealDesktop {
 public:
  std::vector<test::RecordingDesktop::Message> messages;
  void show_message(QWidget* /*parent*/, MessageKind kind, const QString& title,
                    const QString& text) override {
    messages.push_back({kind, title, text});
  }
};

TEST(NoWebBrowser, ABoxQuotesTheAddressToCopy) {
  // No browser anywhere: nothing on the search path, none named.
  const QByteArray path = qgetenv("PATH");
  QTemporaryDir empty;
  qputenv("PATH", empty.path().toUtf8());
  for (const char* name : {"BROWSER", "DEFAULT_BROWSER"}) qunsetenv(name);
  QTemporaryDir dir;
  AppLog log;
  ASSERT_TRUE(log.setup(dir.filePath("LOG")));
  BoxRecordingDesktop desktop;
  {
    VyrnakApp window(dir.path(), desktop, log);
    emit static_cast<LinkLabel*>(window.credit_label)->activated();  // the credit line
    desktop.open_url(QUrl(QStringLiteral("https://vyrnak.example.org/notes/6.2.0 new.html")));
  }
  qputenv("PATH", path);
  ASSERT_EQ(desktop.messages.size(), 2u);
  const QStringList addresses{"https://vyrnak.example.org/",
                              "https://vyrnak.example.org/notes/6.2.0%20new.html"};
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(desktop.messages[i].kind, MessageKind::warning);
    EXPECT_EQ(desktop.messages[i].title, "No Web Browser");
    EXPECT_TRUE(desktop.messages[i].text.endsWith("\n\n" + addresses[i]))
        << desktop.messages[i].text.toStdString();
  }
}

// The program itself, in a folder of its own (its program folder).
class Program {
 public:
  explicit Program(const QString& folder) : folder_(folder) {
    const QString copy = QDir(folder).filePath("vyrnak-translator");
    if (!QFile::exists(copy)) QFile::copy(QStringLiteral(VYRNAK_PROGRAM), copy);
    process_.setProgram(copy);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const char* name : {"VYRNAK_UPDATE_MANIFEST_URL", "VYRNAK_MANIFEST_URL"})
      environment.remove(name);
    process_.setProcessEnvironment(environment);
  }
  ~Program() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }
  QProcess& process() { return process_; }
  void start(const QStringList& arguments = {}) {
    process_.setArguments(arguments);
    process_.start();
    ASSERT_TRUE(process_.waitForStarted());
  }
  // Runs to its end; its exit status.
  int run(const QStringList& arguments) {
    start(arguments);
    EXPECT_TRUE(process_.waitForFinished(60'000));
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
  }
  // Waits until the running program answers a later start.
  bool answering() {
    SingleInstance probe(SingleInstance::server_name(folder_));
    return QTest::qWaitFor([&] { return probe.hand_over(); }, 60'000);
  }
  QByteArray log() const { return test::read_all(QDir(folder_).filePath("LOG/app.log")); }

 private:
  QString folder_;
  QProcess process_;
};

TEST(InformationOptions, HelpAndVersionPrintAndEndWithoutAWindow) {
  QTemporaryDir folder;
  struct Case {
    const char* option;
    QByteArray starts;
  };
  for (const Case& c : {Case{"--help", "Usage: vyrnak-translator [OPTION]...\n"},
                        Case{"--version", QByteArray(VYRNAK_VERSION_TEXT "\n")}}) {
    SCOPED_TRACE(c.option);
    Program program(folder.path());
    // No display at all: a window would fail the start.
    QProcessEnvironment environment = program.process().processEnvironment();
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.remove("DISPLAY");
    environment.remove("WAYLAND_DISPLAY");
    program.process().setProcessEnvironment(environment);
    EXPECT_EQ(program.run({c.option}), 0);
    const QByteArray out = program.process().readAllStandardOutput();
    EXPECT_TRUE(out.startsWith(c.starts)) << out.constData();
    EXPECT_TRUE(program.process().readAllStandardError().isEmpty());
    EXPECT_FALSE(QFile::exists(folder.filePath("LOG")));  // not started: no log either
  }
}

TEST(SecondStart, BringsTheRunningWindowToTheFrontAndEnds) {
  QTemporaryDir runtime;  // the user's runtime folder, where the socket lives
  qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
  QTemporaryDir first_install, second_install;

  Program first(first_install.path());
  first.start();
  ASSERT_TRUE(first.answering());
  const int raised_before = first.log().count("A second start brought the window to the front");

  Program second(first_install.path());
  EXPECT_EQ(second.run({"--exit-when-shown"}), 0);
  EXPECT_TRUE(second.process().readAllStandardOutput().isEmpty());  // never shown
  EXPECT_TRUE(second.process().readAllStandardError().contains("already running"));
  EXPECT_EQ(first.process().state(), QProcess::Running);
  EXPECT_EQ(first.log().count("A second start brought the window to the front"), raised_before + 1);

  // Another install is another program.
  Program other(second_install.path());
  EXPECT_EQ(other.run({"--exit-when-shown"}), 0);
  EXPECT_EQ(other.process().readAllStandardOutput(), "shown\n");

  // A crash leaves the socket behind; the next start still starts.
  first.process().kill();
  ASSERT_TRUE(first.process().waitForFinished());
  const QString socket = SingleInstance::server_name(first_install.path());
  EXPECT_TRUE(QFile::exists(socket)) << socket.toStdString();
  Program after_crash(first_install.path());
  EXPECT_EQ(after_crash.run({"--exit-when-shown"}), 0);
  EXPECT_EQ(after_crash.process().readAllStandardOutput(), "shown\n");
  qunsetenv("XDG_RUNTIME_DIR");
}

TEST(SecondStart, TheNameIsTheUsersAndTheFoldersOwn) {
  QTemporaryDir one, two;
  QDir(one.path()).mkdir("sub");
  const QString name = SingleInstance::server_name(one.path());
  EXPECT_EQ(SingleInstance::server_name(one.path() + "/"), name);
  EXPECT_EQ(SingleInstance::server_name(one.path() + "/sub/.."), name);
  EXPECT_NE(SingleInstance::server_name(two.path()), name);
  EXPECT_NE(SingleInstance::server_name(one.filePath("sub")), name);
  // Nobody answers on a fresh name: no hand-over, and the first listener answers from then on.
  SingleInstance instance(SingleInstance::server_name(two.filePath("x")));
  EXPECT_FALSE(instance.hand_over(std::chrono::milliseconds(200)));
  bool handed_over = true;
  QString error;
  EXPECT_TRUE(instance.listen(&handed_over, &error)) << error.toStdString();
  EXPECT_FALSE(handed_over);
}

}  // namespace
}  // namespace vyrnak::app
