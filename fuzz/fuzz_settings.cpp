// Random config.json files in a temporary program directory, loaded as the window does, and the
// lookups with and without an environment override.
//
// Input: [<environment value> NUL] <config.json bytes>. Without a NUL the whole input is the
// file and the environment variable is unset; an empty value before the NUL sets it empty.
#include <cstdlib>
#include <optional>
#include <string>

#include "app_log.h"
#include "fuzz_json_model.h"
#include "fuzz_support.h"
#include "settings.h"
#include "vyrnak/text.h"

namespace {

namespace fs = std::filesystem;
using vyrnak::app::Json;

struct ProgramDir {
  fs::path root;
  fs::path config;
  fs::path log_file;
  vyrnak::app::AppLog log;
};

ProgramDir& program_dir() {
  static ProgramDir* dir = [] {
    auto* d = new ProgramDir;
    d->root = vyrnak::fuzz::scratch_dir("settings");
    d->config = d->root / "config.json";
    QString error;
    if (!d->log.setup(QString::fromStdString((d->root / "LOG").string()), &error)) std::abort();
    d->log_file = d->log.path().toStdString();
    return d;
  }();
  return *dir;
}

using vyrnak::fuzz::marked;
using vyrnak::fuzz::ModelJson;

bool valid_utf8(std::string_view s) { return !vyrnak::text::first_invalid_utf8(s); }

// The record that follows "Failed to load config.json": one line of description, which for
// JSON gives the place of the fault.
bool tells_the_place(std::string_view log_text) {
  const std::size_t at = log_text.find("Failed to load config.json\n");
  if (at == std::string_view::npos) return false;
  std::string_view next = log_text.substr(at + 27);
  next = next.substr(0, next.find('\n'));
  if (!next.starts_with("JSON error: ")) return true;  // a file error, not a JSON fault
  next.remove_prefix(12);
  return next.starts_with("line ") && next.find(", column ") != std::string_view::npos &&
         next.find("json.exception") == std::string_view::npos;
}

// The message of a line that starts a record ("2025-03-04 17:21:09,532 [ERROR] vyrnak-ui: ..."),
// or nothing for a line that continues one.
std::optional<std::string_view> record_message(std::string_view line) {
  static constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd,ddd [";
  if (line.size() < shape.size()) return std::nullopt;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return std::nullopt;
  }
  line.remove_prefix(shape.size());
  const std::size_t close = line.find("] vyrnak-ui: ");
  if (close == std::string_view::npos || close == 0) return std::nullopt;
  for (char c : line.substr(0, close))
    if (c < 'A' || c > 'Z') return std::nullopt;
  return line.substr(close + 13);
}

// The number of records, and of those the ERROR records "Failed to load config.json".
std::size_t count_records(std::string_view log_text, std::size_t* failed_config) {
  std::size_t records = 0;
  *failed_config = 0;
  while (!log_text.empty()) {
    const std::size_t end = log_text.find('\n');
    const std::string_view line = log_text.substr(0, end);
    log_text.remove_prefix(end == std::string_view::npos ? log_text.size() : end + 1);
    const auto message = record_message(line);
    if (!message) continue;
    ++records;
    if (line.find(" [ERROR] ") == 23 && *message == "Failed to load config.json") ++*failed_config;
  }
  return records;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vyrnak::app::_get_setting;
  ProgramDir& dir = program_dir();
  const std::string_view input = vyrnak::fuzz::as_text(data, size);

  std::optional<std::string_view> env_value;
  std::string_view file = input;
  if (const std::size_t nul = input.find('\0'); nul != std::string_view::npos) {
    env_value = input.substr(0, nul);
    file = input.substr(nul + 1);
  }

  vyrnak::fuzz::write_file(dir.config, file);
  vyrnak::fuzz::write_file(dir.log_file, "");
  const Json config_data =
      vyrnak::app::_load_config(QString::fromStdString(dir.config.string()), dir.log);

  // Empty settings on any invalid file, with exactly one record that tells the place; the
  // stored object otherwise.
  const std::optional<ModelJson> expected = vyrnak::fuzz::model_reading(file);
  FUZZ_CHECK(config_data.is_object());
  if (expected && expected->is_object())
    FUZZ_CHECK(marked(config_data) == *expected);
  else
    FUZZ_CHECK(config_data.size() == 0);
  std::size_t failed_config = 0;
  const std::string log_text = vyrnak::fuzz::read_file(dir.log_file);
  const std::size_t records = count_records(log_text, &failed_config);
  FUZZ_CHECK(records == (expected ? 0u : 1u));
  FUZZ_CHECK(failed_config == records);
  if (records != 0) FUZZ_CHECK(tells_the_place(log_text));

  // The lookups: the environment first when set and not empty, else the stored value as it is
  // (null included), else the default.
  const char* env_name = "VYRNAK_UPDATE_MANIFEST_URL";
  if (env_value)
    setenv(env_name, std::string(*env_value).c_str(), 1);
  else
    unsetenv(env_name);
  unsetenv("VYRNAK_MANIFEST_URL");

  const std::optional<Json> url = _get_setting(config_data, "update_manifest_url");
  // A value cut at an embedded NUL in the environment cannot be: the NUL ended the field.
  if (env_value && !env_value->empty()) {
    FUZZ_CHECK(url && url->is_string());
    if (valid_utf8(*env_value))
      FUZZ_CHECK(url->as_string() == *env_value);
    else
      FUZZ_CHECK(valid_utf8(url->as_string()) && !url->as_string().empty());
  } else if (const Json* stored = config_data.find("update_manifest_url")) {
    FUZZ_CHECK(url && *url == *stored);
  } else {
    FUZZ_CHECK(!url);
  }

  Json fallback = Json::array();
  fallback.push_back(Json::string("fallback"));
  const std::optional<Json> manifest = _get_setting(config_data, "manifest_url", fallback);
  FUZZ_CHECK(manifest);
  const Json* stored_manifest = config_data.find("manifest_url");
  FUZZ_CHECK(*manifest == (stored_manifest != nullptr ? *stored_manifest : fallback));

  // Every stored key whose variable nobody set gives its stored value.
  std::size_t checked = 0;
  for (const vyrnak::JsonMember& member : config_data.members()) {
    const std::string& key = member.key;
    const Json& value = member.value;
    if (++checked > 32) break;
    const std::string name = vyrnak::app::setting_environment_name(key);
    if (name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) continue;
    if (name == env_name || name == "VYRNAK_MANIFEST_URL") continue;
    if (std::getenv(name.c_str()) != nullptr) continue;
    const std::optional<Json> got = _get_setting(config_data, key, Json::string("absent"));
    FUZZ_CHECK(got && *got == value);
  }
  return 0;
}
