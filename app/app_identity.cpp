#include "app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "vyrnak/engine.h"

namespace vyrnak::app {
namespace {

QString& directory_override() {
  static QString directory;
  return directory;
}

QString executable_directory() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
  // Before the application exists, the core's lookup, which alone knows each platform's way:
  // its folder "vyrnak" lies in the program directory.
  return QFileInfo(QString::fromStdString(vyrnak::_safe_dir())).absolutePath();
}

}  // namespace

QString program_directory() {
  const QString& overridden = directory_override();
  return QDir::cleanPath(overridden.isEmpty() ? executable_directory() : overridden);
}

void set_program_directory_override(const QString& directory) { directory_override() = directory; }

}  // namespace vyrnak::app
