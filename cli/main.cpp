// vyrnak-cli: the translator as a filter from standard input (or files) to standard output.
#include <csignal>
#include <string>
#include <vector>

#include "vyrnak/cli/render_command.h"
#include "vyrnak/cli/run.h"

#ifdef _WIN32
#include "vyrnak/cli/render_runner.h"
#else
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "vyrnak/printable.h"
#endif

namespace {

#ifndef _WIN32
// --render goes to vyrnak-render beside this program, which takes over the process with its
// streams and exit status: the drawing libraries it links would slow every other start. Only
// the folder of this very program is looked in, never the current one.
int hand_over_to_renderer(char** argv) {
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  std::string reason;
  std::string helper;
  if (error) {
    reason = "its own folder is unknown: " + error.message();
  } else {
    helper = (self.parent_path() / vyrnak::cli::RENDER_PROGRAM).string();
    ::execv(helper.c_str(), argv);
    reason = "cannot run " + vyrnak::printable(helper) + ": " + std::strerror(errno);
  }
  std::fprintf(stderr, "vyrnak-cli: cannot draw pictures: %s\n", reason.c_str());
  return vyrnak::cli::EXIT_NO_INPUT;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe must show as a failed write (exit 74), not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
#ifdef _WIN32
  vyrnak::cli::use_renderer_in_process();
#else
  if (vyrnak::cli::wants_render(args)) return hand_over_to_renderer(argv);
#endif
  return vyrnak::cli::run_on_standard_streams(args);
}
