// The input of a translation: the FILEs in order, or standard input, checked as UTF-8.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "vyrnak/translator.h"

namespace vyrnak::cli {

struct InputFailure {
  int status;  // EXIT_NO_INPUT or EXIT_DATA
  std::string message;
};

// files empty means standard input; "-" names it. A failure names the input and, for bad
// UTF-8, the byte offset in it.
std::variant<ValidUtf8, InputFailure> read_input(const std::vector<std::string>& files,
                                                 std::istream& in);

}  // namespace vyrnak::cli
