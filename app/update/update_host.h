// What the two update checks take from the program around them. The main window provides it;
// tests provide their own, with a plain widget in the window's place.
#pragma once

#include <QString>

#include <optional>
#include <string_view>

#include "vyrnak/json_text.h"

class QWidget;

namespace vyrnak::app {

class AppLog;
class Desktop;

class UpdateHost {
 public:
  // A setting, the environment first (settings.h's _get_setting over the loaded config.json).
  virtual std::optional<vyrnak::Json> setting(
      std::string_view key, std::optional<vyrnak::Json> default_value = std::nullopt) const = 0;
  virtual Desktop& desktop() = 0;
  virtual AppLog& log() = 0;
  // The window that owns the boxes and the dialog, and whose close ends the program.
  virtual QWidget* parent_widget() = 0;
  // The translator controls and "Check for Updates", on or off.
  virtual void set_controls_enabled(bool enabled) = 0;
  virtual void close_window() = 0;
  // A short text in the window's status bar, such as why the controls are off; empty clears it.
  virtual void show_status(const QString& text) = 0;
  // The folder of config.json, which the on-demand check reads afresh.
  virtual QString program_dir() const = 0;
  // The maker's web host ("https://host", no trailing "/").
  virtual QString maker_host() const = 0;

 protected:
  ~UpdateHost() = default;
};

}  // namespace vyrnak::app
