/*
 * Reads a whole regular file into memory under a byte limit, and words the failures for a message.
 * Both versions of the reader, one for Windows and one for POSIX, refuse folders and other special
 * files before reading, then collect chunks of 64 KiB until the end. A failure comes back as a
 * value with its kind and either an error number or the limit, which the reason text is later made
 * from.
 */
#include "vyrnak/regular_file.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyrnak {

std::string FileReadFailure::reason() const {
  switch (fault) {
    case Fault::not_regular: return "not a regular file";
    case Fault::too_large: return "larger than " + size_text(max_bytes);
    case Fault::cannot_open:
    case Fault::cannot_read: break;
  }
  // An error number of 0 would read as success, so it is reported as EIO.
  return std::strerror(error != 0 ? error : EIO);
}

std::string size_text(std::size_t bytes) {
  // A larger unit is used only when it divides exactly, so no size is rounded: 1024 MiB gives "1
  // GiB", 1536 MiB stays "1536 MiB".
  constexpr std::size_t GiB = 1024 * MiB;
  if (bytes >= GiB && bytes % GiB == 0) return std::to_string(bytes / GiB) + " GiB";
  if (bytes >= MiB && bytes % MiB == 0) return std::to_string(bytes / MiB) + " MiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

#ifdef _WIN32

std::variant<std::string, FileReadFailure> read_regular_file(const std::string& path,
                                                             std::size_t max_bytes) {
  using Fault = FileReadFailure::Fault;
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error) return FileReadFailure{Fault::cannot_open, ENOENT, 0};
  if (std::filesystem::is_directory(status)) return FileReadFailure{Fault::cannot_read, EISDIR, 0};
  if (!std::filesystem::is_regular_file(status)) return FileReadFailure{Fault::not_regular, 0, 0};
  std::ifstream file(path, std::ios::binary);
  if (!file) return FileReadFailure{Fault::cannot_open, EACCES, 0};
  std::string bytes;
  char chunk[1 << 16];
  // The last, short chunk makes read fail yet still has bytes: of 70000, the second read fails
  // with 4464 to append.
  while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > max_bytes) return FileReadFailure{Fault::too_large, 0, max_bytes};
  }
  if (file.bad()) return FileReadFailure{Fault::cannot_read, EIO, 0};
  return bytes;
}

#else

namespace {

// Closes on every return path, after the returned failure has already copied errno. A copy would
// close the same descriptor twice.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

std::variant<std::string, FileReadFailure> read_regular_file(const std::string& path,
                                                             std::size_t max_bytes) {
  using Fault = FileReadFailure::Fault;
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come.
  const Descriptor file{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return FileReadFailure{Fault::cannot_open, errno, 0};
  struct stat status {};
  // Asks the open descriptor, not the path, so the answers hold for the very file that is read.
  if (::fstat(file.fd, &status) != 0) return FileReadFailure{Fault::cannot_read, errno, 0};
  // A folder fails as reading it would.
  if (S_ISDIR(status.st_mode)) return FileReadFailure{Fault::cannot_read, EISDIR, 0};
  if (!S_ISREG(status.st_mode)) return FileReadFailure{Fault::not_regular, 0, 0};
  // The negative test comes first because the cast would turn such a size into a huge one.
  if (status.st_size < 0 || static_cast<std::size_t>(status.st_size) > max_bytes)
    return FileReadFailure{Fault::too_large, 0, max_bytes};
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size));
  char chunk[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return FileReadFailure{Fault::cannot_read, errno, 0};
    }
    // The file may have grown since fstat.
    if (static_cast<std::size_t>(got) > max_bytes - bytes.size())
      return FileReadFailure{Fault::too_large, 0, max_bytes};
    // The size never passes max_bytes here, so the subtraction above cannot wrap.
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
  return bytes;
}

#endif

}  // namespace vyrnak
