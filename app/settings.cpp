#include "settings.h"

#include <QFile>
#include <QtGlobal>

#include <string>
#include <utility>
#include <variant>

#include "app_log.h"
#include "printable.h"
#include "vyrnak/json_text.h"
#include "vyrnak/regular_file.h"
#include "vyrnak/text.h"

namespace vyrnak::app {
namespace {

struct LoadFailure {
  QString description;
};

// Only a regular file, and only up to the limit: a FIFO or a link to a device in its place
// would hang the start or fill memory.
std::string read_config_bytes(const QString& config_path, std::size_t max_bytes) {
  const QByteArray name = QFile::encodeName(config_path);
  auto read = read_regular_file(
      std::string(name.constData(), static_cast<std::size_t>(name.size())), max_bytes);
  if (auto* bytes = std::get_if<std::string>(&read)) return std::move(*bytes);
  throw LoadFailure{
      QStringLiteral("file error: cannot read %1: %2")
          .arg(config_path, QString::fromStdString(std::get<FileReadFailure>(read).reason()))};
}

Json parse_config(const std::string& bytes) {
  try {
    return parse_json_text(bytes);
  } catch (const JsonTextError& error) {
    // The reader's message may quote the file.
    throw LoadFailure{QStringLiteral("JSON error: ") + printable(QString::fromUtf8(error.what()))};
  }
}

// The variable's value as UTF-8, unchanged: decoding through the locale's codec would drop a
// leading U+FEFF. Windows keeps the environment in UTF-16, which Qt reads without a codec.
std::string environment_text(const char* name) {
#ifdef Q_OS_WIN
  return qEnvironmentVariable(name).toStdString();
#else
  const QByteArray raw = qgetenv(name);
  return text::to_valid_utf8(
      std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
#endif
}

}  // namespace

Json _load_config(const QString& config_path, AppLog& log, std::size_t max_bytes) {
  try {
    Json data = parse_config(read_config_bytes(config_path, max_bytes));
    if (!data.is_object()) return Json::object();
    return data;
  } catch (const LoadFailure& failure) {
    log.error(QStringLiteral("Failed to load config.json"), failure.description);
  } catch (const std::exception& error) {
    log.error(QStringLiteral("Failed to load config.json"), describe_exception(error));
  }
  return Json::object();
}

std::string setting_environment_name(std::string_view key) {
  return "VYRNAK_" + text::to_upper(text::to_valid_utf8(key));
}

std::optional<Json> _get_setting(const Json& config_data, std::string_view key,
                                 std::optional<Json> default_value) {
  const std::string name = setting_environment_name(key);
  if (!qEnvironmentVariableIsEmpty(name.c_str()))
    return Json::string(environment_text(name.c_str()));
  if (const Json* found = config_data.find(key)) return *found;
  return default_value;
}

}  // namespace vyrnak::app
