// The update checks' host for tests: a plain top-level widget in the main window's place, the
// settings of config.json in its program folder, and a record of what the checks asked for.
#pragma once

#include <QDir>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../version_steps.h"
#include "app_identity.h"
#include "app_log.h"
#include "desktop.h"
#include "settings.h"
#include "update/on_demand_update.h"
#include "update/startup_update.h"
#include "update/update_host.h"

namespace vyrnak::test {

// The installed version that the update tests' rows are written against, whatever the
// program's own is: a check under test is given it, so that no row flips at a release.
inline constexpr char TEST_INSTALLED_VERSION[] = "6.1.0";

class TestUpdateHost : public QWidget, public app::UpdateHost {
 public:
  TestUpdateHost(QString program_dir, app::Desktop& desktop, app::AppLog& log)
      : program_dir_(std::move(program_dir)), desktop_(desktop), log_(log) {
    config_data =
        app::_load_config(QDir(program_dir_).filePath(QStringLiteral("config.json")), log_);
    const std::optional<Json> host = setting("maker_host");
    if (host && host->is_string()) maker_host_ = QString::fromStdString(host->as_string());
    while (maker_host_.endsWith(QLatin1Char('/'))) maker_host_.chop(1);
    resize(800, 600);
    // Both checks take TEST_INSTALLED_VERSION for the program's own.
    startup.installed_version = TEST_INSTALLED_VERSION;
    on_demand.installed_version = QString::fromUtf8(TEST_INSTALLED_VERSION);
  }

  std::optional<Json> setting(std::string_view key,
                              std::optional<Json> default_value = std::nullopt) const override {
    return app::_get_setting(config_data, key, std::move(default_value));
  }
  app::Desktop& desktop() override { return desktop_; }
  app::AppLog& log() override { return log_; }
  QWidget* parent_widget() override { return this; }
  void set_controls_enabled(bool enabled) override {
    controls_enabled = enabled;
    enabled_calls.push_back(enabled);
  }
  void close_window() override { close(); }
  void show_status(const QString& text) override { statuses.push_back(text); }
  QString program_dir() const override { return program_dir_; }
  QString maker_host() const override { return maker_host_; }

  Json config_data;
  bool controls_enabled = true;
  std::vector<bool> enabled_calls;
  std::vector<QString> statuses;  // every status text shown, an empty one for each clear
  app::StartupCheck startup{*this};
  app::OnDemandCheck on_demand{*this};

 private:
  QString program_dir_;
  app::Desktop& desktop_;
  app::AppLog& log_;
  QString maker_host_ = QStringLiteral("https://vyrnak.example.org");
};

}  // namespace vyrnak::test
