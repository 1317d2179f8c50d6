/*
 * Keeps scratch bytes in a file without a name: Create opens and unlinks it, Append writes at
 * size_, ReadAt reads at a given offset. Positioned calls leave the descriptor's own offset
 * unused.
 */
#include "platform/temporary_file.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include "platform/process.hpp"

const char* TemporaryDirectory() {
  const char* dir = ::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; its pattern would otherwise begin at the root directory.
  return dir && dir[0] ? dir : "/tmp";
}

bool TemporaryFile::Create() {
  Close();
  std::string pattern = std::string(TemporaryDirectory()) + "/kolvanti-XXXXXX";
  // mkostemp replaces the X's in place, so pattern then holds the name to unlink.
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) return false;
  ::unlink(pattern.c_str());
  return true;
}

void TemporaryFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
}

bool TemporaryFile::Append(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(size_));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
    // Advances with each partial write, so after a failure size_ still counts the bytes already
    // written.
    size_ += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::size_t TemporaryFile::ReadAt(std::uint64_t offset, char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::pread(fd_, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot read a temporary file in", TemporaryDirectory(), errno);
    return static_cast<std::size_t>(n);
  }
}
