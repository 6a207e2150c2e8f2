// vyrnak-render: vyrnak-cli --render, run by vyrnak-cli for a --render command line. It alone
// links the drawing libraries, so that the filter's other starts do without them.
#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "vyrnak/cli/fd_stream.h"
#include "vyrnak/cli/render_runner.h"
#include "vyrnak/cli/run.h"

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  vyrnak::cli::use_renderer_in_process();
  vyrnak::cli::FdReadBuf in_buffer(0);
  vyrnak::cli::FdWriteBuf out_buffer(1);
  vyrnak::cli::FdWriteBuf err_buffer(2);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vyrnak::cli::run(args, in, out, err);
}
