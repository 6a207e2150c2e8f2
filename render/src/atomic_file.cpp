/*
 * Replaces a file in one step. The bytes go into a temporary file in the target's own directory,
 * and a rename then puts it in the target's place, so that a reader finds the old contents or the
 * new ones. The two share a directory because a rename cannot cross file systems.
 */
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

#include "vyrnak/render/picture.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vyrnak::render {
namespace {

[[noreturn]] void cannot_write(const std::filesystem::path& path, int error) {
  std::string message = "cannot write '";  // piece by piece: GCC 12 warns wrongly on "'" + name
  message += path.string();
  message += "': ";
  message += std::strerror(error);
  throw RenderError(RenderError::Kind::write, message);
}

}  // namespace

void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : ".";
#ifdef _WIN32
  std::string part = ".";
  part += path.filename().string();
  part += ".part";
  const std::filesystem::path temporary = dir / part;
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) cannot_write(path, errno);
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary, error);
    cannot_write(path, EIO);
  }
#else
  std::string pattern = ".";
  pattern += path.filename().string();
  pattern += ".XXXXXX";
  std::string name = (dir / pattern).string();
  const int fd = ::mkstemp(name.data());
  if (fd < 0) cannot_write(path, errno);
  // The error is taken by value before close and unlink run, since either may change errno.
  const auto fail = [&](int error) {
    ::close(fd);
    ::unlink(name.c_str());
    cannot_write(path, error);
  };
  // write may take fewer bytes than it was given, so the loop goes on from done; a call that a
  // signal interrupted is repeated.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(errno);
    done += static_cast<std::size_t>(n);
  }
  // mkstemp makes the file private; a picture gets the mode of the file it replaces, or the
  // usual one under the umask.
  struct stat existing {};
  mode_t mode;
  if (::stat(path.c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a umask of 022 a new file gets 0644.
    mode = 0666 & ~mask;
  }
  // The contents are flushed to disk before the rename, so that the final name is not given to
  // data still waiting to be written.
  if (::fchmod(fd, mode) != 0 || ::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    cannot_write(path, error);
  }
  if (::rename(name.c_str(), path.c_str()) != 0) {
    const int error = errno;
    ::unlink(name.c_str());
    cannot_write(path, error);
  }
#endif
}

}  // namespace vyrnak::render
