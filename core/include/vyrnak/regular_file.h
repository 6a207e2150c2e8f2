// Reading a whole file that the user controls (a dictionary, config.json) without trusting what
// the name points to: only a regular file is read, and only up to a limit, checked before the
// first byte is read. A FIFO would block the reader for ever and a link to /dev/zero would fill
// memory; both are refused like an unreadable file.
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace vyrnak {

inline constexpr std::size_t MiB = std::size_t{1} << 20;

// config.json holds a few short addresses and a key: 64 MiB is far beyond any real one, and
// small enough that a wrong file costs the program little memory before it is refused.
inline constexpr std::size_t CONFIG_MAX_BYTES = 64 * MiB;
// A dictionary is held in memory as tables of a few times its size; 1 GiB is millions of
// entries, more than anyone writes by hand or by script, and still refuses a runaway file
// before it takes the machine's memory.
inline constexpr std::size_t DICTIONARY_MAX_BYTES = 1024 * MiB;

// The limits as a record, for a caller that reads both kinds (and tests, with small ones).
struct FileLimits {
  std::size_t dictionary = DICTIONARY_MAX_BYTES;
  std::size_t config = CONFIG_MAX_BYTES;
};

struct FileReadFailure {
  enum class Fault { cannot_open, not_regular, too_large, cannot_read };  // a folder: cannot_read
  Fault fault = Fault::cannot_open;
  int error = 0;              // errno for cannot_open and cannot_read
  std::size_t max_bytes = 0;  // for too_large

  // "No such file or directory", "not a regular file", "larger than 64 MiB".
  std::string reason() const;
};

// The whole content of the regular file at path, of at most max_bytes bytes.
std::variant<std::string, FileReadFailure> read_regular_file(const std::string& path,
                                                             std::size_t max_bytes);

// "64 MiB", "1 GiB", "1000 bytes": a size for a message.
std::string size_text(std::size_t bytes);

}  // namespace vyrnak
