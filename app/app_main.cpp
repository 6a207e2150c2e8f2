#include "app_main.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "app_identity.h"
#include "app_log.h"
#include "desktop.h"
#include "desktop_identity.h"
#include "main_window.h"
#include "printable.h"
#include "single_instance.h"
#include "store_loader.h"

namespace vyrnak::app {
namespace {

// The start cannot go on: standard error and a box, then a non-zero status.
int fail_start(Desktop& desktop, const QString& what) {
  std::fprintf(stderr, "vyrnak-translator: cannot start: %s\n", what.toLocal8Bit().constData());
  std::fflush(stderr);
  desktop.show_message(nullptr, MessageKind::error, QString::fromUtf8(APP_TITLE),
                       QStringLiteral("Vyrnak Translator cannot start.\n\n") + what);
  return 1;
}

struct DevelopmentOptions {
  QString demo_text;
  bool has_demo_text = false;
  QString screenshot_path;
  bool exit_when_shown = false;
  bool exit_when_ready = false;  // and the store is ready too
};

DevelopmentOptions development_options(const QStringList& arguments) {
  DevelopmentOptions options;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    const bool has_value = i + 1 < arguments.size();
    if (argument == QLatin1String("--demo-text") && has_value) {
      options.demo_text = arguments[++i];
      options.has_demo_text = true;
    } else if (argument == QLatin1String("--screenshot") && has_value) {
      options.screenshot_path = arguments[++i];
    } else if (argument == QLatin1String("--exit-when-shown")) {
      options.exit_when_shown = true;
    } else if (argument == QLatin1String("--exit-when-ready")) {
      options.exit_when_ready = true;
    }
  }
  return options;
}

// Prints "shown" after the window's first paint has finished, then quits; with a loader, also
// "ready" once the store has been built, and quits after both.
class ShownReporter : public QObject {
 public:
  ShownReporter(QWidget* window, StoreLoader* loader)
      : QObject(window), window_(window), ready_(loader == nullptr) {
    qApp->installEventFilter(this);
    if (loader != nullptr)
      loader->when_done(this, [this, loader] {
        if (loader->failure()) return;  // the start ends with its own status
        say("ready\n");
        ready_ = true;
        quit_when_both();
      });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!painted_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      painted_ = true;
      QTimer::singleShot(0, this, [this] {
        say("shown\n");
        shown_ = true;
        quit_when_both();
      });
    }
    return false;
  }

 private:
  static void say(const char* line) {
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  void quit_when_both() const {
    if (shown_ && ready_) QCoreApplication::exit(0);
  }
  QWidget* window_;
  bool painted_ = false;
  bool shown_ = false;
  bool ready_;
};

void apply_development_options(const DevelopmentOptions& options, VyrnakApp& window,
                               StoreLoader& loader) {
  if (options.exit_when_shown || options.exit_when_ready)
    new ShownReporter(&window, options.exit_when_ready ? &loader : nullptr);
  if (options.has_demo_text) {
    // After the start-up sequence has run.
    QTimer::singleShot(200, &window, [&window, text = options.demo_text] {
      window.txt_in->setPlainText(text);
      window.on_english_to_both();
    });
  }
  if (!options.screenshot_path.isEmpty()) {
    QTimer::singleShot(1500, &window, [&window, path = options.screenshot_path] {
      const bool saved = window.grab().save(path, "PNG");
      if (!saved) std::fprintf(stderr, "vyrnak-translator: cannot save %s\n", qPrintable(path));
      QCoreApplication::exit(saved ? 0 : 1);
    });
  }
}

constexpr char USAGE[] =
    "Usage: vyrnak-translator [OPTION]...\n"
    "Open the Vyrnak Translator's window: translate English into Vyrnak and its runes,\n"
    "and back, and see where each word came from.\n"
    "\n"
    "  --help     show this help and stop\n"
    "  --version  show the version and stop\n"
    "\n"
    "The program reads config.json and the folder vyrnak beside it, and writes its log to\n"
    "LOG/app.log and what it remembers to state.json there. A second start while the window\n"
    "is open brings that window to the front.\n"
    "The options of the Qt toolkit, such as -platform NAME, are accepted as well.\n";

// --help and --version are answered before any window system is needed.
std::optional<int> answer_information_option(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument(argv[i]);
    if (argument == "--") break;
    const char* text = nullptr;
    std::string version;
    if (argument == "--help" || argument == "-h") {
      text = USAGE;
    } else if (argument == "--version") {
      version = std::string(APP_VERSION) + "\n";
      text = version.c_str();
    } else {
      continue;
    }
    const bool written = std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0;
    return written ? 0 : 74;
  }
  return std::nullopt;
}

void bring_to_front(QWidget& window) {
  if (window.isMinimized()) window.showNormal();
  window.show();
  window.raise();
  window.activateWindow();
}

}  // namespace

int run_app(int argc, char** argv, Desktop* desktop,
            std::function<std::shared_ptr<const RuleStore>()> load_store) {
  if (const std::optional<int> status = answer_information_option(argc, argv)) return *status;
  QApplication application(argc, argv);
  set_desktop_identity();
  Desktop& seam = desktop != nullptr ? *desktop : real_desktop();

  // The translation store is built on a thread of its own once the window has shown; what
  // needs it waits for it. The loader ends last, after the window and this program's server
  // (a second start meanwhile does not wait for an answer), never after the application.
  StoreLoader loader(load_store ? std::move(load_store) : &StoreLoader::load_process_store);

  // A program already running from this folder takes over; it keeps the one log.
  const QString directory = program_directory();
  SingleInstance instance(SingleInstance::server_name(directory));
  if (instance.hand_over()) {
    std::fputs("vyrnak-translator: already running; its window was brought to the front\n", stderr);
    return 0;
  }

  QString log_error;
  if (!ui_log().setup(QDir(directory).filePath(QStringLiteral("LOG")), &log_error))
    return fail_start(seam, log_error);

  VyrnakApp window(directory, seam);
  bool handed_over = false;
  QString listen_error;
  if (!instance.listen(&handed_over, &listen_error)) {
    if (handed_over) return 0;  // started at the same moment as another
    ui_log().warning(QStringLiteral("A second start cannot reach this window: ") +
                     printable(listen_error));
  }
  QObject::connect(&instance, &SingleInstance::activation_requested, &window, [&window] {
    ui_log().info(QStringLiteral("A second start brought the window to the front"));
    bring_to_front(window);
  });
  window.show();
  loader.start_after_first_paint(&window);
  // A store that cannot be built ends the start, once the window has shown.
  loader.when_done(&window, [&loader, &seam] {
    const std::optional<QString> failure = loader.failure();
    if (!failure) return;
    fail_start(seam, QStringLiteral("The translator could not start: ") + *failure);
    QCoreApplication::exit(1);
  });
  apply_development_options(development_options(QCoreApplication::arguments()), window, loader);
  return application.exec();
}

}  // namespace vyrnak::app
