// vyrnak-render: vyrnak-cli --render, run by vyrnak-cli for a --render command line. It alone
// links the drawing libraries, so that the filter's other starts do without them.
#include <csignal>
#include <string>
#include <vector>

#include "vyrnak/cli/render_runner.h"
#include "vyrnak/cli/run.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  vyrnak::cli::use_renderer_in_process();
  return vyrnak::cli::run_on_standard_streams(std::vector<std::string>(argv + 1, argv + argc));
}
