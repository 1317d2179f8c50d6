/*
 * Implements the memory file on one descriptor that the object owns, aborting the process when
 * creating, writing, copying or reading fails.
 */
#include "tests/support/memory_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The harness cannot go on without its files: a failure here is the
// machine's, not the code's under test.
[[noreturn]] void Fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

MemoryFile::MemoryFile(std::string_view bytes) {
  fd_ = ::memfd_create("kolvanti-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) Fail("memfd_create");
  // The path is valid only inside this process and while fd_ stays open.
  name_ = "/proc/self/fd/" + std::to_string(fd_);
  WriteAt(0, bytes, bytes.size());
}

void MemoryFile::WriteAt(std::size_t offset, std::string_view bytes, std::size_t size) {
  std::size_t done = 0;
  // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
  while (done < bytes.size()) {
    ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                         static_cast<off_t>(offset + done));
    if (n <= 0) Fail("write to a memory file");
    done += static_cast<std::size_t>(n);
  }
  // Cuts off what an earlier, longer content left behind, or pads with zero bytes.
  if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Fail("ftruncate of a memory file");
}

MemoryFile::~MemoryFile() {
  ::close(fd_);
}

int MemoryFile::Duplicate() const {
  int fd = ::dup(fd_);
  if (fd < 0) Fail("dup of a memory file");
  return fd;
}

std::string MemoryFile::Contents() const {
  struct stat status = {};
  if (::fstat(fd_, &status) != 0) Fail("fstat of a memory file");
  std::string bytes(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Reading at explicit offsets leaves alone the file position that duplicates share.
    ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n <= 0) Fail("read of a memory file");
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}
