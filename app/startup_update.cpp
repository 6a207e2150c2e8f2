// The start-up update check (placeholder until the update check lands).
#include "main_window.h"

namespace vyrnak::app {

void VyrnakApp::_run_startup_sequence() {
  _set_translator_enabled(false);
  _check_for_updates_at_startup();
  _set_translator_enabled(true);
}

void VyrnakApp::_check_for_updates_at_startup() {}

}  // namespace vyrnak::app
