// vyrnak-cli: the translator as a filter from standard input (or files) to standard output.
#include <csignal>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "vyrnak/cli/fd_stream.h"
#include "vyrnak/cli/run.h"

int main(int argc, char** argv) {
  // A closed pipe must show as a failed write (exit 74), not kill the program.
  std::signal(SIGPIPE, SIG_IGN);
  vyrnak::cli::FdReadBuf in_buffer(0);
  vyrnak::cli::FdWriteBuf out_buffer(1);
  vyrnak::cli::FdWriteBuf err_buffer(2);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return vyrnak::cli::run(args, in, out, err);
}
