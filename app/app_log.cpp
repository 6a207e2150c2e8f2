#include "app_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <typeinfo>
#include <utility>

#include "printable.h"

#if defined(__GNUG__)
#include <cxxabi.h>
#endif

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// An exclusive advisory lock on the lock file beside the log, held while one record is checked,
// rotated and written: the processes that share the log take turns, so none moves a file that
// another is moving or writing. Where the lock cannot be had (a file system without locks, or
// a holder that keeps it past `wait`, which no writer of a record does), the record is written
// unlocked, as a single process safely can; the window never waits on another process for
// longer than that.
class LogLock {
 public:
  LogLock(const AppLog::FileName& name, std::chrono::milliseconds wait) {
#ifndef _WIN32
    fd_ = ::open(name.native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    const auto give_up = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::microseconds(200);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(pause);
        // Short, so that a writer among many busy ones still finds the lock free soon.
        pause = std::min<std::chrono::microseconds>(2 * pause, std::chrono::milliseconds(1));
        continue;
      }
      timed_out_ = errno == EWOULDBLOCK;
      ::close(fd_);
      fd_ = -1;
      return;
    }
#else
    (void)name;  // see docs/windows.md: LockFileEx on the same file
    (void)wait;
#endif
  }
  // The lock was held by another past the wait.
  bool timed_out() const { return timed_out_; }
  ~LogLock() {
#ifndef _WIN32
    if (fd_ >= 0) ::close(fd_);  // releases the lock
#endif
  }
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;

 private:
  int fd_ = -1;
  bool timed_out_ = false;
};

// Moves from to to, replacing to. Missing when from does not exist; each is one rename(2)
// where there is one, since a rotation moves every backup and runs under the log's lock.
enum class Move { done, missing, failed };
Move replace_file(const AppLog::FileName& from, const AppLog::FileName& to) {
#ifndef _WIN32
  if (::rename(from.native.constData(), to.native.constData()) == 0) return Move::done;
  return errno == ENOENT ? Move::missing : Move::failed;
#else
  if (!QFile::exists(from.path)) return Move::missing;
  if (QFile::exists(to.path) && !QFile::remove(to.path)) return Move::failed;
  return QFile::rename(from.path, to.path) ? Move::done : Move::failed;
#endif
}

bool remove_file(const AppLog::FileName& name) {
#ifndef _WIN32
  return ::unlink(name.native.constData()) == 0;
#else
  return QFile::remove(name.path);
#endif
}

// The file's size in bytes, 0 when it is missing.
qint64 file_size(const AppLog::FileName& name) {
#ifndef _WIN32
  struct stat info {};
  return ::stat(name.native.constData(), &info) == 0 ? info.st_size : 0;
#else
  return QFileInfo(name.path).size();
#endif
}

// "2025-03-04 17:21:09,532": written out by hand, since parsing a format per record is most of
// what a record costs; Qt's format for the years it cannot pad to four digits.
QByteArray time_stamp(const QDateTime& local_time) {
  const QDate date = local_time.date();
  const QTime time = local_time.time();
  if (date.year() < 0 || date.year() > 9999 || !time.isValid())
    return local_time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz")).toUtf8();
  char text[32];
  const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d,%03d", date.year(),
                              date.month(), date.day(), time.hour(), time.minute(), time.second(),
                              time.msec());
  return QByteArray(text, n);
}

#ifndef _WIN32
// Appends all of bytes; how many were written.
qsizetype append_all(int fd, const QByteArray& bytes) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::write(fd, bytes.constData() + done, static_cast<std::size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}
#endif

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
  QByteArray record = time_stamp(local_time);
  record += " [";
  record += level_name(level);
  record += "] ";
  record += with_line_end(logger_name, line_end);
  record += ": ";
  const QByteArray utf8 = message.toUtf8();
  // The first line stays one line.
  record += QByteArray::fromStdString(
      vyrnak::printable(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()))));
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
    const LogLock lock(file_name(path + QStringLiteral(".lock")), lock_wait_);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
      return fail(QStringLiteral("Cannot open the log file %1: %2.")
                      .arg(QDir::toNativeSeparators(path), file.errorString()));
  }
  path_ = path;
  lock_name_ = file_name(path + QStringLiteral(".lock"));
  aside_name_ = file_name(path + QStringLiteral(".rotating"));
  names_.clear();
  names_.push_back(file_name(path));
  for (int n = 1; n <= backup_count; ++n)
    names_.push_back(file_name(path + '.' + QString::number(n)));
  max_bytes_ = max_bytes;
  backup_count_ = backup_count;
  return true;
}

bool AppLog::rotate() {
  // app.log moves aside before any backup moves: when it cannot move (another program holds it
  // open), the rotation fails with every backup still in place instead of pushing one out.
  // Called under the log's lock: no other process is moving these files meanwhile.
  const FileName& log = names_[0];
  if (replace_file(log, aside_name_) != Move::done) return false;
  const auto undo = [&] {
    // A new app.log is not overwritten.
    if (!QFile::exists(log.path)) replace_file(aside_name_, log);
    return false;
  };
  for (int n = backup_count_ - 1; n >= 1; --n)
    if (replace_file(names_[static_cast<std::size_t>(n)],
                     names_[static_cast<std::size_t>(n) + 1]) == Move::failed)
      return undo();
  if (backup_count_ < 1) return remove_file(aside_name_);
  return replace_file(aside_name_, names_[1]) == Move::done || undo();
}

void AppLog::log(LogLevel level, const QString& message, const QString& error_description) {
  if (!has_destination()) return;
  const QByteArray record = format_record(QDateTime::currentDateTime(), level, name_, message,
                                          error_description, platform_line_end());
  // Once a holder has kept the lock past the wait, the next records try once and go on:
  // each would wait as long again.
  const LogLock lock(lock_name_, lock_stuck_ ? std::chrono::milliseconds(0) : lock_wait_);
  lock_stuck_ = lock.timed_out();
  const qint64 size = file_size(names_[0]);
  if (size > 0 && size + record.size() >= max_bytes_ && !rotate()) return;
    // A record that does not fit (a full disk) is cut back off, so that the file holds whole
    // records only and the next one starts on a line of its own.
#ifndef _WIN32
  // Opened by hand: QFile's own open looks the file up several times over.
  const int fd =
      ::open(names_[0].native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  if (!write_) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && append_all(fd, record) != record.size())
      (void)::ftruncate(fd, info.st_size);
    ::close(fd);
    return;
  }
  QFile file;
  if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                 QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return;
  }
#else
  QFile file(path_);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return;
#endif
  const qint64 whole = file.size();
  const qint64 written = write_ ? write_(file, record) : file.write(record);
  if (written != record.size()) file.resize(whole);
}

AppLog::FileName AppLog::file_name(const QString& path) {
  return FileName{path, QFile::encodeName(path)};
}

void AppLog::set_writer(Writer writer) { write_ = std::move(writer); }

AppLog& ui_log() {
  static AppLog log;
  return log;
}

}  // namespace vyrnak::app
