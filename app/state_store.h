// What the program remembers between runs: state.json in the program directory, beside
// config.json (which stays the user's own file). Each part of the program keeps its values
// under its own key; the file is written whole and atomically.
#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <vector>

#include "vyrnak/json_text.h"

namespace vyrnak::app {

class AppLog;

inline constexpr char STATE_FILE[] = "state.json";

// A key whose value, when present, must be of one kind.
struct StateKind {
  std::string key;
  Json::Kind kind;
};

class StateStore {
 public:
  // Reads directory/state.json. A missing file gives the defaults (no values); a damaged one
  // (not a JSON object, or a value of another kind than `kinds` names for its key) is renamed
  // to state.json.bad with one warning in the log, and gives the defaults too.
  StateStore(const QString& directory, AppLog& log, const std::vector<StateKind>& kinds = {});

  QString path() const { return path_; }

  // The value kept under key, or nullptr.
  const Json* find(std::string_view key) const { return data_.find(key); }
  // Keeps value under key until the next save.
  void set(std::string key, Json value) { data_.set(std::move(key), std::move(value)); }

  // Writes the file through a temporary file renamed over it. A failure is logged as a
  // warning once per store (a run of the program); returns whether the file was written.
  bool save();

 private:
  QString path_;
  AppLog& log_;
  Json data_ = Json::object();
  bool warned_ = false;
  std::string written_;  // the text last read or written: saving it again writes nothing
};

}  // namespace vyrnak::app
