// Writes records through the program's own log, for the tests that need several processes
// writing one log at once.
// Usage: log_writer LOG_DIR WRITER RECORDS MAX_BYTES BACKUPS RECORD_BYTES
// Waits for end of file on standard input first, so that every writer of a run starts at once.
// Record k of writer w is "w<w>:<k>:" filled with "x" so that its first line, with its line end,
// has RECORD_BYTES bytes; every seventh is an ERROR record with the two-line error description
// "w<w>:<k>:d1" / "w<w>:<k>:d2", the others INFO records.
#include <unistd.h>

#include <QString>

#include <cstdio>
#include <cstdlib>

#include "app_log.h"

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fputs("usage: log_writer LOG_DIR WRITER RECORDS MAX_BYTES BACKUPS RECORD_BYTES\n", stderr);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  const QString writer = QString::fromLatin1(argv[2]);
  const long records = std::strtol(argv[3], nullptr, 10);
  const long long max_bytes = std::strtoll(argv[4], nullptr, 10);
  const int backups = static_cast<int>(std::strtol(argv[5], nullptr, 10));
  const qsizetype record_bytes = std::strtol(argv[6], nullptr, 10);

  char byte = 0;
  while (read(0, &byte, 1) > 0) {
  }

  vyrnak::app::AppLog log;
  QString error;
  if (!log.setup(dir, &error, max_bytes, backups)) {
    std::fprintf(stderr, "log_writer: %s\n", error.toLocal8Bit().constData());
    return 1;
  }
  for (long k = 0; k < records; ++k) {
    const bool error_record = k % 7 == 6;
    const qsizetype overhead =
        vyrnak::app::format_record(
            QDateTime::currentDateTime(),
            error_record ? vyrnak::app::LogLevel::error : vyrnak::app::LogLevel::info, log.name(),
            QString(), QString(), vyrnak::app::platform_line_end())
            .size();
    const QString id = QStringLiteral("w%1:%2:").arg(writer).arg(k);
    QString message = id;
    if (record_bytes > overhead + message.size())
      message += QString(record_bytes - overhead - message.size(), QLatin1Char('x'));
    if (error_record)
      log.error(message, id + QStringLiteral("d1\n") + id + QStringLiteral("d2"));
    else
      log.info(message);
  }
  return 0;
}
