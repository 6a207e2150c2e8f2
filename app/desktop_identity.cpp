#include "desktop_identity.h"

#include <QGuiApplication>

namespace vyrnak::app {

QIcon program_icon() {
  QIcon icon;
  for (const char* size : {"48", "128", "256"})
    icon.addFile(QStringLiteral(":/icons/%1x%1/%2.png")
                     .arg(QLatin1String(size), QLatin1String(DESKTOP_FILE_NAME)));
  return icon;
}

void set_desktop_identity() {
  QGuiApplication::setDesktopFileName(QString::fromLatin1(DESKTOP_FILE_NAME));
  QCoreApplication::setApplicationName(QString::fromLatin1(WINDOW_CLASS));
  // Every window without its own icon takes this one: the main window, its boxes and dialogs.
  QGuiApplication::setWindowIcon(program_icon());
}

}  // namespace vyrnak::app
