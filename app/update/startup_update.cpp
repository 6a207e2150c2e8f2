// The start-up update check: run once, 10 ms after the window is built. A newer version listed
// in the manifest closes the program, whatever the user answers.
#include <QPointer>
#include <QString>

#include <exception>
#include <optional>
#include <string>

#include "busy_action.h"
#include "http_client.h"
#include "main_window.h"
#include "printable.h"
#include "update_manifest.h"

namespace vyrnak::app {
namespace {

// The falsy values that send the lookup on to the next setting.
bool gives_no_address(const std::optional<Json>& value) {
  if (!value || value->is_null()) return true;
  if (value->is_boolean()) return !value->as_boolean();
  if (value->is_number()) return value->is_zero_number();
  if (value->is_string()) return value->as_string().empty();
  return false;
}

QString from_utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The request was abandoned because the window closed: the program is ending, nothing to tell.
bool is_abandoned(const std::exception& error) {
  const auto* http = dynamic_cast<const HttpError*>(&error);
  return http != nullptr && http->kind() == HttpError::Kind::cancelled;
}

}  // namespace

void VyrnakApp::_run_startup_sequence() {
  const QPointer<VyrnakApp> alive(this);
  const bool was_visible = isVisible();
  _set_translator_enabled(false);
  _check_for_updates_at_startup();
  if (!alive) return;
  // Closed by the check, or by the user while it waited: the program is ending.
  if (startup_closed_window_ || (was_visible && !isVisible())) return;
  _set_translator_enabled(true);
}

void VyrnakApp::_check_for_updates_at_startup() {
  std::optional<Json> address = _get_setting("update_manifest_url");
  if (gives_no_address(address)) address = _get_setting("manifest_url");
  if (gives_no_address(address)) {
    log().info(QStringLiteral("No update_manifest_url configured; skipping update check."));
    return;
  }

  // The user may close the window while the request runs; then nothing more is asked or shown.
  const bool was_visible = isVisible();
  const QPointer<VyrnakApp> alive(this);
  const auto closed_meanwhile = [&] { return !alive || (was_visible && !isVisible()); };

  try {
    if (!address->is_string())
      throw std::invalid_argument("The update manifest address is not text but " +
                                  json_type_name(*address) + ".");
    const Json manifest = [&] {
      const BusyPointer busy;  // while the request waits
      return vyrnak::app::_http_json(address->as_string(), "GET", {}, {}, update_http_limits, {},
                                     this);
    }();
    if (closed_meanwhile()) return;
    const StartupManifest found = read_startup_manifest(manifest);
    if (found.version.empty() || !_is_update_available(found.version)) return;

    const QString text =
        QStringLiteral(
            "An update is available.\n\nInstalled: %1\nLatest: %2\n\n"
            "You must update before using the translator.\n\n"
            "Open download page now?")
            .arg(QString::fromUtf8(APP_VERSION), printable(from_utf8(found.version)));
    const bool open_page = desktop().ask_yes_no(this, QStringLiteral("Update Required"), text);
    if (!alive) return;
    if (open_page) {
      // The page comes from the network: only a web address goes to the browser.
      std::optional<QUrl> page;
      if (found.download_page) page = web_address(*found.download_page);
      desktop().open_url(page ? *page : maker_page_url());
    }
    startup_closed_window_ = true;
    close();
  } catch (const std::exception& error) {
    if (!alive || is_abandoned(error)) return;
    log().error(QStringLiteral("Update check failed"), error);
    if (closed_meanwhile()) return;
    desktop().show_message(this, MessageKind::warning, QStringLiteral("Update Check Failed"),
                           QStringLiteral("Could not check for updates.\n\n") +
                               printable(QString::fromUtf8(error.what())));
  }
}

}  // namespace vyrnak::app
