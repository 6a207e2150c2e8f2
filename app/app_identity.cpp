#include "app_identity.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace vyrnak::app {
namespace {

QString& directory_override() {
  static QString directory;
  return directory;
}

QString executable_directory() {
  if (QCoreApplication::instance() != nullptr) return QCoreApplication::applicationDirPath();
#ifdef _WIN32
  return QDir::currentPath();
#else
  std::error_code failed;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return QDir::currentPath();
  return QFileInfo(QString::fromStdString(exe.string())).absolutePath();
#endif
}

}  // namespace

QString program_directory() {
  const QString& overridden = directory_override();
  return QDir::cleanPath(overridden.isEmpty() ? executable_directory() : overridden);
}

void set_program_directory_override(const QString& directory) { directory_override() = directory; }

}  // namespace vyrnak::app
