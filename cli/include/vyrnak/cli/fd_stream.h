// Stream buffers straight over POSIX file descriptors: no second buffer on large
// reads and writes, and a failed read or write shows in the stream's state (with
// errno kept), which the standard streams of the process do not promise.
#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>

namespace vyrnak::cli {

class FdReadBuf : public std::streambuf {
 public:
  explicit FdReadBuf(int fd) : fd_(fd) {}
  // The descriptor, when no byte read from it is still held here: a reader may then read
  // it directly. -1 otherwise.
  int unbuffered_fd() const { return gptr() == egptr() ? fd_ : -1; }

 protected:
  int_type underflow() override;
  std::streamsize xsgetn(char* s, std::streamsize n) override;
  // Bytes left when the descriptor is a regular file, so that a reader can reserve.
  std::streamsize showmanyc() override;

 private:
  // One read(2), retried on EINTR; throws std::ios_base::failure on an error,
  // which the stream turns into badbit.
  std::size_t read_some(char* s, std::size_t n);

  int fd_;
  char buffer_[1 << 14];
};

class FdWriteBuf : public std::streambuf {
 public:
  explicit FdWriteBuf(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FdWriteBuf() override { sync(); }

 protected:
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;
  // Only the current place can be told (tellp): the bytes put so far, buffered or written.
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;

 private:
  bool write_all(const char* s, std::size_t n);  // false on an error, errno kept
  bool flush_buffer();

  int fd_;
  bool failed_ = false;
  std::size_t written_ = 0;  // bytes write(2) took
  char buffer_[1 << 14];
};

}  // namespace vyrnak::cli
