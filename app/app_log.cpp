#include "app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <utility>

#include "printable.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vyrnak::app {
namespace {

QString type_name(const std::type_info& type) {
#if defined(__GNUG__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(
      abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && demangled) return QString::fromUtf8(demangled.get());
#endif
  return QString::fromUtf8(type.name());
}

// The text made printable, its own line feeds kept as line_end: nothing can end the record
// early or make a line look like another record's start.
QByteArray with_line_end(const QString& text, const QByteArray& line_end) {
  const QByteArray utf8 = text.toUtf8();
  QByteArray bytes = QByteArray::fromStdString(printable_keeping_lines(
      std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
  if (line_end != "\n") bytes.replace("\n", line_end);
  return bytes;
}

QString backup_name(const QString& path, int n) { return path + '.' + QString::number(n); }

// An exclusive advisory lock on the lock file beside the log, held while one record is checked,
// rotated and written: the processes that share the log take turns, so none moves a file that
// another is moving or writing. Where the lock cannot be had (a file system without locks),
// the record is written unlocked, as a single process safely can.
class LogLock {
 public:
  explicit LogLock(const QString& path) {
#ifndef _WIN32
    fd_ = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      ::close(fd_);
      fd_ = -1;
      return;
    }
#else
    (void)path;  // see docs/windows.md: LockFileEx on the same file
#endif
  }
  ~LogLock() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);  // releases the lock
#endif
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  int fd_ = -1;
};

// Moves from to to, replacing to.
bool replace_file(const QString& from, const QString& to) {
  if (QFile::exists(to) && !QFile::remove(to)) return false;
  return QFile::rename(from, to);
}

}  // namespace

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "DEBUG";
    case LogLevel::info: return "INFO";
    case LogLevel::warning: return "WARNING";
    case LogLevel::error: return "ERROR";
    case LogLevel::critical: return "CRITICAL";
  }
  return "ERROR";
}

QByteArray platform_line_end() {
#ifdef _WIN32
  return QByteArrayLiteral("\r\n");
#else
  return QByteArrayLiteral("\n");
#endif
}

QByteArray format_record(const QDateTime& local_time, LogLevel level, const QString& logger_name,
                         const QString& message, const QString& error_description,
                         const QByteArray& line_end) {
  QByteArray record = local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toUtf8();
  record += " [";
  record += level_name(level);
  record += "] ";
  record += with_line_end(logger_name, line_end);
  record += ": ";
  record += printable(message).toUtf8();  // the first line stays one line
  if (!error_description.isEmpty()) {
    record += line_end;
    record += with_line_end(error_description, line_end);
  }
  record += line_end;
  return record;
}

QString describe_exception(const std::exception& error) {
  // The message may quote outside text; it stays on the description's first line.
  return type_name(typeid(error)) + QStringLiteral(": ") +
         printable(QString::fromUtf8(error.what()));
}

QString describe_current_exception() {
  const std::exception_ptr current = std::current_exception();
  if (!current) return QStringLiteral("unknown error");
  try {
    std::rethrow_exception(current);
  } catch (const std::exception& error) {
    return describe_exception(error);
  } catch (...) {
    return QStringLiteral("unknown error: an exception of an unknown type");
  }
}

AppLog::AppLog(QString name) : name_(std::move(name)) {}

bool AppLog::setup(const QString& log_dir, QString* error, qint64 max_bytes, int backup_count) {
  if (has_destination()) return true;
  const auto fail = [error](const QString& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  if (!QDir().mkpath(log_dir))
    return fail(
        QStringLiteral("Cannot create the log folder %1.").arg(QDir::toNativeSeparators(log_dir)));
  const QString path = QDir(log_dir).filePath(QStringLiteral("app.log"));
  {
    // Not while another process has app.log moved aside: the new file would keep it from
    // moving back if that rotation fails.
    const LogLock lock(path + QStringLiteral(".lock"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
      return fail(QStringLiteral("Cannot open the log file %1: %2.")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
  path_ = path;
  max_bytes_ = max_bytes;
  backup_count_ = backup_count;
  return true;
}

bool AppLog::rotate() {
  // app.log moves aside before any backup moves: when it cannot move (another program holds it
  // open), the rotation fails with every backup still in place instead of pushing one out.
  // Called under the log's lock: no other process is moving these files meanwhile.
  const QString aside = path_ + QStringLiteral(".rotating");
  if (!replace_file(path_, aside)) return false;
  const auto undo = [&] {
    QFile::rename(aside, path_);
    return false;
  };
  for (int n = backup_count_ - 1; n >= 1; --n) {
    const QString from = backup_name(path_, n);
    if (QFile::exists(from) && !replace_file(from, backup_name(path_, n + 1))) return undo();
  }
  if (backup_count_ < 1) return QFile::remove(aside);
  return replace_file(aside, backup_name(path_, 1)) || undo();
}

void AppLog::log(LogLevel level, const QString& message, const QString& error_description) {
  if (!has_destination()) return;
  const QByteArray record = format_record(QDateTime::currentDateTime(), level, name_, message,
                                          error_description, platform_line_end());
  const LogLock lock(path_ + QStringLiteral(".lock"));
  const qint64 size = QFileInfo(path_).size();  // 0 when missing
  if (size > 0 && size + record.size() >= max_bytes_ && !rotate()) return;
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
  // A record that does not fit (a full disk) is cut back off, so that the file holds whole
  // records only and the next one starts on a line of its own.
  const qint64 whole = file.size();
  if (write_(file, record) != record.size()) file.resize(whole);
}

void AppLog::set_writer(Writer writer) {
  write_ = writer ? std::move(writer) : Writer(default_writer);
}

qint64 AppLog::default_writer(QFile& file, const QByteArray& bytes) { return file.write(bytes); }

AppLog& ui_log() {
  static AppLog log;
  return log;
}

}  // namespace vyrnak::app
