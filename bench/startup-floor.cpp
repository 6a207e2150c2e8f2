// The floor of the start-up benchmark: the least a Qt Widgets program does to show a main
// window, built like the desktop program. Prints "shown" once the window's first paint has
// finished, then quits.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTimer>

#include <cstdio>

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("floor"));
  window.setCentralWidget(new QLabel(QStringLiteral("floor"), &window));
  window.resize(1100, 800);
  window.show();
  new ShownReporter(&window);
  return application.exec();
}
