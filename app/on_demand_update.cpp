// The on-demand update check behind "Check for Updates" (placeholder until it lands).
#include "main_window.h"

namespace vyrnak::app {

void VyrnakApp::on_check_updates() {}

QString VyrnakApp::_get_update_manifest_url() {
  return maker_host() + "/VYrnak/updates/manifest.json";
}

bool VyrnakApp::_show_update_dialog(const QString& /*version_text*/, const QString& /*notes_url*/) {
  return false;
}

}  // namespace vyrnak::app
