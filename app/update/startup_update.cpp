#include "startup_update.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <exception>
#include <optional>
#include <string>

#include "app_identity.h"
#include "app_log.h"
#include "busy_action.h"
#include "desktop.h"
#include "printable.h"
#include "update_host.h"
#include "update_manifest.h"
#include "update_progress.h"

namespace vyrnak::app {
namespace {

// A setting that is not present (update_manifest.h) sends the lookup on to the next one.
bool gives_no_address(const std::optional<Json>& value) { return !value || !is_present(*value); }

QString from_utf8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The request was abandoned because the window closed: the program is ending, nothing to tell.
bool is_abandoned(const std::exception& error) {
  const auto* http = dynamic_cast<const HttpError*>(&error);
  return http != nullptr && http->kind() == HttpError::Kind::cancelled;
}

// The host's status text while it lives; cleared after, unless the window has gone.
class StatusText {
 public:
  StatusText(UpdateHost& host, const QPointer<QWidget>& alive, const QString& text)
      : host_(host), alive_(alive) {
    host_.show_status(text);
  }
  ~StatusText() {
    if (alive_) host_.show_status(QString());
  }
  StatusText(const StatusText&) = delete;
  StatusText& operator=(const StatusText&) = delete;

 private:
  UpdateHost& host_;
  const QPointer<QWidget>& alive_;
};

}  // namespace

void StartupCheck::run_sequence() {
  QWidget* window = host_.parent_widget();
  const QPointer<QWidget> alive(window);
  const bool was_visible = window->isVisible();
  host_.set_controls_enabled(false);
  const bool closed = run();
  // The window, and this check with it, may be gone: the program is ending.
  if (!alive) return;
  // Closed by the check, or by the user while it waited: the program is ending.
  if (closed || (was_visible && !window->isVisible())) return;
  host_.set_controls_enabled(true);
}

bool StartupCheck::run() {
  std::optional<Json> address = host_.setting("update_manifest_url");
  if (gives_no_address(address)) address = host_.setting("manifest_url");
  if (gives_no_address(address)) {
    host_.log().info(QStringLiteral("No update_manifest_url configured; skipping update check."));
    return false;
  }

  // The user may close the window while the request runs; then nothing more is asked or shown.
  // Once the window is gone, so is the host: only what lives on this stack may be touched.
  QWidget* window = host_.parent_widget();
  UpdateHost& host = host_;
  const HttpLimits request_limits = limits;
  const std::string installed = installed_version;
  const bool was_visible = window->isVisible();
  const QPointer<QWidget> alive(window);
  const auto closed_meanwhile = [&] { return !alive || (was_visible && !window->isVisible()); };

  try {
    if (!address->is_string())
      throw std::invalid_argument("The update manifest address is not text but " +
                                  json_type_name(*address) + ".");
    std::optional<Json> manifest;
    {
      // While the request waits: the busy pointer, the reason in the status bar, and after a
      // while the Cancel that ends the check as if no address were configured.
      const BusyPointer busy;
      const StatusText status(host, alive, QString::fromUtf8(CHECKING_TEXT));
      UpdateProgress progress(window, QStringLiteral("manifestProgress"),
                              QString::fromUtf8(CHECKING_TEXT), cancel_after);
      HttpWait wait;
      wait.window = window;
      wait.usable_window = progress.widget();
      wait.progress = [&](qint64, qint64) { return !progress.cancelled(); };
      try {
        manifest =
            vyrnak::app::_http_json(address->as_string(), "GET", {}, {}, request_limits, {}, wait);
      } catch (const HttpError& error) {
        if (!progress.cancelled() || error.kind() != HttpError::Kind::cancelled) throw;
      }
      if (!manifest) {
        if (alive) host.log().info(QStringLiteral("Update check cancelled by the user."));
        return false;
      }
    }
    if (closed_meanwhile()) return false;
    const StartupManifest found = read_startup_manifest(*manifest);
    if (found.version.empty() || !is_startup_update_available(found.version, installed))
      return false;

    const QString text = QStringLiteral(
                             "An update is available.\n\nInstalled: %1\nLatest: %2\n\n"
                             "You must update before using the translator.\n\n"
                             "Open download page now?")
                             .arg(from_utf8(installed), printable_capped(from_utf8(found.version)));
    const bool open_page =
        host.desktop().ask_yes_no(window, QStringLiteral("Update Required"), text);
    if (!alive) return true;
    if (open_page) {
      // The page comes from the network: only a web address goes to the browser.
      std::optional<QUrl> page;
      if (found.download_page) page = web_address(*found.download_page);
      host.desktop().open_url(page ? *page : QUrl(host.maker_host() + QLatin1Char('/')));
    }
    host.close_window();
    return true;
  } catch (const std::exception& error) {
    if (!alive || is_abandoned(error)) return false;
    host.log().error(QStringLiteral("Update check failed"), error);
    if (closed_meanwhile()) return false;
    host.desktop().show_message(window, MessageKind::warning, QStringLiteral("Update Check Failed"),
                                QStringLiteral("Could not check for updates.\n\n") +
                                    printable(QString::fromUtf8(error.what())));
    return false;
  }
}

}  // namespace vyrnak::app
