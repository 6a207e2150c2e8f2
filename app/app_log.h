// The application log "vyrnak-ui": one rotating UTF-8 file, LOG/app.log beside the program.
// Each record is one line "2025-03-04 17:21:09,532 [INFO] vyrnak-ui: message" (local time),
// ended by the platform's line end; an ERROR record made while an error is handled goes on
// with the error's description on the following lines.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <vector>

namespace vyrnak::app {

enum class LogLevel { debug, info, warning, error, critical };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL".
const char* level_name(LogLevel level);

// "\r\n" on Windows, "\n" elsewhere.
QByteArray platform_line_end();

// One whole record in UTF-8, every line ended by line_end. The message is made printable
// (printable.h), so it stays on the first line; the description keeps its own line breaks,
// turned into line_end, and every other control character is made printable.
QByteArray format_record(const QDateTime& local_time, LogLevel level, const QString& logger_name,
                         const QString& message, const QString& error_description,
                         const QByteArray& line_end);

// The kind and message of an exception, "std::runtime_error: no such file"; the message made
// printable.
QString describe_exception(const std::exception& error);
// The same for the exception being handled (inside a catch block), any type.
QString describe_current_exception();

// Several processes may share one log: each record is checked, rotated and written under an
// advisory lock on app.log.lock beside it. A record is written whole or not at all.
class AppLog {
 public:
  // A path as Qt and as the system take it, made once at set-up: a record names up to eight.
  struct FileName {
    QString path;
    QByteArray native;
  };

  // Appends bytes to the open log file; returns how many were written, or -1.
  using Writer = std::function<qint64(QFile& file, const QByteArray& bytes)>;

  static constexpr qint64 DEFAULT_MAX_BYTES = 1'000'000;
  static constexpr int DEFAULT_BACKUP_COUNT = 5;

  explicit AppLog(QString name = QStringLiteral("vyrnak-ui"));

  // Creates log_dir (with its parents) and attaches log_dir/app.log as the only destination,
  // unless a destination is attached already (then nothing changes and true is returned).
  // On failure returns false and says why in *error; the log stays without destination.
  bool setup(const QString& log_dir, QString* error = nullptr, qint64 max_bytes = DEFAULT_MAX_BYTES,
             int backup_count = DEFAULT_BACKUP_COUNT);
  bool has_destination() const { return !path_.isEmpty(); }
  const QString& name() const { return name_; }
  // LOG/app.log, empty before setup.
  const QString& path() const { return path_; }

  // Writes one record (rotating first when needed). A record that cannot be written whole is
  // dropped, and what part of it was written is cut off again; nothing is reported. Without a
  // destination nothing is written.
  void log(LogLevel level, const QString& message, const QString& error_description = {});
  void debug(const QString& message) { log(LogLevel::debug, message); }
  void info(const QString& message) { log(LogLevel::info, message); }
  void warning(const QString& message) { log(LogLevel::warning, message); }
  // error_description: the error being handled, usually describe_exception(e).
  void error(const QString& message, const QString& error_description = {}) {
    log(LogLevel::error, message, error_description);
  }
  void error(const QString& message, const std::exception& handled) {
    log(LogLevel::error, message, describe_exception(handled));
  }

  // Replaces the append of each record (a short write acts out a full disk); empty restores
  // the plain append.
  void set_writer(Writer writer);
  // How long a record waits for another process to let go of the log's lock before it is
  // written without it.
  static constexpr std::chrono::milliseconds DEFAULT_LOCK_WAIT{1000};
  void set_lock_wait(std::chrono::milliseconds wait) { lock_wait_ = wait; }

 private:
  static FileName file_name(const QString& path);

  bool rotate();

  Writer write_;  // empty: the plain append

  QString name_;
  QString path_;
  FileName lock_name_;
  FileName aside_name_;
  std::vector<FileName> names_;  // app.log, then its backups 1 to backup_count_
  qint64 max_bytes_ = DEFAULT_MAX_BYTES;
  int backup_count_ = DEFAULT_BACKUP_COUNT;
  std::chrono::milliseconds lock_wait_ = DEFAULT_LOCK_WAIT;
  bool lock_stuck_ = false;  // the last record found the lock held past the wait
};

// The one log of the process.
AppLog& ui_log();

}  // namespace vyrnak::app
