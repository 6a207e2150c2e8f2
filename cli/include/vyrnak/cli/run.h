// The filter program vyrnak-cli as a function, so that tests can drive it with
// string streams. main() hands it the process's arguments and standard streams.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace vyrnak::cli {

// Exit statuses, after the BSD sysexits convention.
enum ExitStatus : int {
  EXIT_OK = 0,
  EXIT_USAGE = 64,     // bad command line
  EXIT_DATA = 65,      // input that is not valid UTF-8
  EXIT_NO_INPUT = 66,  // an input file (or standard input) that cannot be read
  EXIT_SOFTWARE = 70,  // an unexpected failure inside the translator (out of memory)
  EXIT_IO = 74,        // standard output cannot be written
};

// args: the arguments after the program name. Reads in (or the named files), writes the
// translation to out and any diagnostic, one line, to err; returns the exit status.
// A write error on out gives EXIT_IO, quietly when errno says the reader has gone (EPIPE).
int run(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// run() on this process's standard input, output and error (file descriptors 0, 1 and 2).
int run_on_standard_streams(std::span<const std::string> args);

}  // namespace vyrnak::cli
