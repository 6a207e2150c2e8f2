/*
 * Implements the two descriptor stream buffers and runs the filter on descriptors 0, 1 and 2
 * through them. Small transfers pass through a 16 KiB buffer, while large ones go straight between
 * the descriptor and the caller's memory. A read error is thrown and a write error is returned;
 * the standard streams turn both into badbit. Once a write has failed, the write buffer remembers
 * it and its flushes keep failing.
 */
#include "vyrnak/cli/fd_stream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ios>
#include <istream>
#include <ostream>
#include <system_error>

#include "vyrnak/cli/run.h"

namespace vyrnak::cli {

// May give fewer bytes than asked, as from a pipe; 0 means the end of the input.
std::size_t FdReadBuf::read_some(char* s, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, s, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR)
      throw std::ios_base::failure("read failed", std::error_code(errno, std::generic_category()));
  }
}

FdReadBuf::int_type FdReadBuf::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  const std::size_t got = read_some(buffer_, sizeof buffer_);
  if (got == 0) return traits_type::eof();
  setg(buffer_, buffer_, buffer_ + got);
  return traits_type::to_int_type(*gptr());
}

std::streamsize FdReadBuf::xsgetn(char* s, std::streamsize n) {
  std::streamsize done = 0;
  // What is buffered first, then large requests straight into the caller's memory.
  if (const std::streamsize buffered = egptr() - gptr(); buffered > 0) {
    done = std::min(buffered, n);
    traits_type::copy(s, gptr(), static_cast<std::size_t>(done));
    gbump(static_cast<int>(done));
  }
  // Loops because one read may fall short; a result below n therefore means the input ended.
  while (done < n) {
    const std::size_t got = read_some(s + done, static_cast<std::size_t>(n - done));
    if (got == 0) break;
    done += static_cast<std::streamsize>(got);
  }
  return done;
}

// Pipes and terminals give 0, which means "not known" and not "at the end". The lseek by 0 moves
// nothing and just tells the place.
std::streamsize FdReadBuf::showmanyc() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0 || at >= info.st_size) return 0;
  return static_cast<std::streamsize>(info.st_size - at) + (egptr() - gptr());
}

bool FdWriteBuf::write_all(const char* s, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd_, s, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // write may take part of the bytes, so the rest is tried again from where it stopped. written_
    // grows with each part, which keeps tellp right even when a later part fails.
    s += put;
    n -= static_cast<std::size_t>(put);
    written_ += static_cast<std::size_t>(put);
  }
  return true;
}

bool FdWriteBuf::flush_buffer() {
  if (failed_) return false;
  const auto pending = static_cast<std::size_t>(pptr() - pbase());
  // Resetting the pointers leaves the bytes in place, so they can still be written from buffer_.
  // If that fails they are dropped, not kept for another try.
  setp(buffer_, buffer_ + sizeof buffer_);
  if (!write_all(buffer_, pending)) failed_ = true;
  return !failed_;
}

FdWriteBuf::int_type FdWriteBuf::overflow(int_type ch) {
  if (!flush_buffer()) return traits_type::eof();
  // An eof argument asks for a flush alone. Otherwise the buffer is now empty, so there is room
  // for ch.
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  *pptr() = traits_type::to_char_type(ch);
  pbump(1);
  return ch;
}

std::streamsize FdWriteBuf::xsputn(const char* s, std::streamsize n) {
  // With 100 bytes held, 16284 are free: a piece of 16284 is copied, while one of 16285 flushes
  // the 100 and is then written directly. Flushing first keeps the bytes in order.
  if (n <= epptr() - pptr()) {
    traits_type::copy(pptr(), s, static_cast<std::size_t>(n));
    pbump(static_cast<int>(n));
    return n;
  }
  // Too large for the buffer: flush it, then write the caller's bytes as they are.
  if (!flush_buffer()) return 0;
  if (!write_all(s, static_cast<std::size_t>(n))) {
    failed_ = true;
    return 0;
  }
  return n;
}

int FdWriteBuf::sync() { return flush_buffer() ? 0 : -1; }

// Counts from 0 for this buffer, whatever the file's own offset: 20000 bytes written and 50 held
// give 20050. Real seeks get -1.
FdWriteBuf::pos_type FdWriteBuf::seekoff(off_type off, std::ios_base::seekdir dir,
                                         std::ios_base::openmode which) {
  if (off != 0 || dir != std::ios_base::cur || (which & std::ios_base::out) == 0)
    return pos_type(off_type(-1));
  return pos_type(static_cast<off_type>(written_ + static_cast<std::size_t>(pptr() - pbase())));
}

int run_on_standard_streams(std::span<const std::string> args) {
  // The buffers are declared before the streams so that they outlive them. Their destructors flush
  // what is left, but after the status is fixed, so run has to flush out itself for a failed write
  // to count.
  FdReadBuf in_buffer(0);
  FdWriteBuf out_buffer(1);
  FdWriteBuf err_buffer(2);
  std::istream in(&in_buffer);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  return run(args, in, out, err);
}

}  // namespace vyrnak::cli
