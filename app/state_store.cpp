/*
 * Holds the program's remembered values as one JSON object in memory and mirrors it to a file. The
 * constructor takes over the file's data only when it parses, is an object and has the expected
 * kinds; otherwise the object stays empty, with a warning unless the file is simply missing. The
 * first problem found goes into fault, which leads to the file being renamed out of the way.
 * save() compares the new text with written_, so an unchanged state costs no write.
 */
#include "state_store.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "app_log.h"
#include "printable.h"

namespace vyrnak::app {
namespace {

// Far beyond anything the program keeps; a larger file is not read into memory.
constexpr qint64 MOST_STATE_BYTES = qint64(64) << 20;

// As json_kind_name words it.
const char* kind_name(Json::Kind kind) {
  switch (kind) {
    case Json::Kind::null: return "null";
    case Json::Kind::boolean: return "a boolean";
    case Json::Kind::number: return "a number";
    case Json::Kind::string: return "text";
    case Json::Kind::array: return "an array";
    case Json::Kind::object: return "an object";
  }
  return "a value";
}

}  // namespace

StateStore::StateStore(const QString& directory, AppLog& log, const std::vector<StateKind>& kinds)
    : path_(QDir(directory).filePath(QString::fromLatin1(STATE_FILE))), log_(log) {
  QFile file(path_);
  if (!file.exists()) return;
  QString fault;
  if (!file.open(QIODevice::ReadOnly)) {
    // Not damaged, only unreadable now: kept for a later run.
    log_.warning(QStringLiteral("Cannot read %1: %2; the defaults are used")
                     .arg(path_, printable(file.errorString())));
    return;
  }
  if (file.size() > MOST_STATE_BYTES) {
    // A file of exactly 67108864 bytes (64 << 20) is still read; one byte more ends here.
    fault = QStringLiteral("the file is larger than %1 bytes").arg(MOST_STATE_BYTES);
  } else {
    const QByteArray bytes = file.readAll();
    try {
      Json data = parse_json_text(
          std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
      if (!data.is_object()) {
        fault = QStringLiteral("it holds %1, not an object")
                    .arg(QString::fromStdString(json_kind_name(data)));
      }
      for (const StateKind& expected : kinds) {
        // With a fault already set the lookup is skipped, so data that is not an object is not
        // searched. A missing key passes: where "a" must be an array, {} is accepted, while {"a":
        // 1} is a fault.
        const Json* value = fault.isEmpty() ? data.find(expected.key) : nullptr;
        if (value == nullptr || value->kind() == expected.kind) continue;
        fault = QStringLiteral("\"%1\" holds %2, not %3")
                    .arg(printable(QString::fromStdString(expected.key)),
                         QString::fromStdString(json_kind_name(*value)),
                         QLatin1String(kind_name(expected.kind)));
        break;
      }
      if (fault.isEmpty()) {
        written_.assign(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        data_ = std::move(data);
        return;
      }
    } catch (const JsonTextError& error) {
      fault = printable(QString::fromUtf8(error.what()));
    }
  }
  // Windows can refuse to rename a file that is still open.
  file.close();
  const QString bad = path_ + QStringLiteral(".bad");
  // QFile::rename does not overwrite, so an earlier .bad file would block it.
  QFile::remove(bad);
  const bool moved = QFile::rename(path_, bad);
  log_.warning(QStringLiteral("%1 is damaged (%2); %3 and the defaults are used")
                   .arg(path_, fault,
                        moved ? QStringLiteral("it was renamed to ") + bad
                              : QStringLiteral("it could not be renamed")));
}

bool StateStore::save() {
  std::string text = write_json_text(data_);
  if (text == written_) return true;
  QSaveFile file(path_);
  bool written = file.open(QIODevice::WriteOnly);
  if (written)
    written = file.write(text.data(), static_cast<qint64>(text.size())) ==
              static_cast<qint64>(text.size());
  if (written) written = file.commit();
  if (!written && !warned_) {
    warned_ = true;
    log_.warning(QStringLiteral("Cannot write %1: %2; what the program remembers is not kept")
                     .arg(path_, printable(file.errorString())));
  }
  if (written) {
    // Updated only after a successful commit, so that after a failure the next save() tries again.
    written_ = std::move(text);
  } else {
    file.cancelWriting();
  }
  return written;
}

}  // namespace vyrnak::app
