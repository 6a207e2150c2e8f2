#include "app_main.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "app_identity.h"
#include "app_log.h"
#include "desktop.h"
#include "desktop_identity.h"
#include "main_window.h"
#include "printable.h"
#include "vyrnak/translator.h"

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
    }
  }
  return options;
}

// Prints "shown" after the window's first paint has finished, then quits.
class ShownReporter : public QObject {
 public:
  explicit ShownReporter(QWidget* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!reported_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window_) {
      reported_ = true;
      QTimer::singleShot(0, qApp, [] {
        std::fputs("shown\n", stdout);
        std::fflush(stdout);
        QCoreApplication::exit(0);
      });
    }
    return false;
  }

 private:
  QWidget* window_;
  bool reported_ = false;
};

void apply_development_options(const DevelopmentOptions& options, VyrnakApp& window) {
  if (options.exit_when_shown) new ShownReporter(&window);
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

}  // namespace

int run_app(int argc, char** argv, Desktop* desktop) {
  QApplication application(argc, argv);
  set_desktop_identity();
  Desktop& seam = desktop != nullptr ? *desktop : real_desktop();

  // The translation store is built before anything else, once per process.
  try {
    static_cast<void>(vyrnak::_store());
  } catch (const std::exception& error) {
    return fail_start(seam, QStringLiteral("The translator could not start: ") +
                                printable(QString::fromUtf8(error.what())));
  }

  const QString directory = program_directory();
  QString log_error;
  if (!ui_log().setup(QDir(directory).filePath(QStringLiteral("LOG")), &log_error))
    return fail_start(seam, log_error);

  VyrnakApp window(directory, seam);
  window.show();
  apply_development_options(development_options(QCoreApplication::arguments()), window);
  return application.exec();
}

}  // namespace vyrnak::app
