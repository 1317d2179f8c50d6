// Scratch files in the temporary directory (TMPDIR, else /tmp). Each one is
// unlinked as soon as it is made, so that nothing is left behind at any end
// of the run; it lives as long as its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The directory the scratch files and the private copies of piped inputs
// go to: TMPDIR, or /tmp.
const char* TemporaryDirectory();

class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile() { Close(); }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes a new, empty file; false, with errno set, when none can be made.
  bool Create();
  void Close();
  bool IsOpen() const { return fd_ >= 0; }

  // Adds `size` bytes at the end; false, with errno set, when they cannot
  // all be written (a full temporary directory).
  bool Append(const char* data, std::size_t size);
  std::uint64_t Size() const { return size_; }

  // Reads up to `size` bytes from `offset`; returns how many were read (0
  // at the end). A failed read ends the run.
  std::size_t ReadAt(std::uint64_t offset, char* data, std::size_t size);

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};
