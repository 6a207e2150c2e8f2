// The start-up update check: run once, 10 ms after the window is built. A newer version listed
// in the manifest closes the program, whatever the user answers.
#pragma once

#include <chrono>
#include <string>

#include "app_identity.h"
#include "http_client.h"

namespace vyrnak::app {

class UpdateHost;

class StartupCheck {
 public:
  explicit StartupCheck(UpdateHost& host) : host_(host) {}

  // Controls off, the check, controls on again unless the window was closed meanwhile.
  void run_sequence();
  // The check alone: true when it closed the window.
  bool run();

  // Limits of the manifest request (15 s per wait, 60 s in all, 1 MiB); tests shorten them.
  HttpLimits limits;
  // How long the request waits before it offers its Cancel.
  std::chrono::milliseconds cancel_after{1000};
  // The version the manifest's is compared with and that the question names; tests fix their
  // own.
  std::string installed_version = APP_VERSION;

 private:
  UpdateHost& host_;
};

}  // namespace vyrnak::app
