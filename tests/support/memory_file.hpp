// MemoryFile: a file held in memory (memfd) that the readers can open by
// name, so that a test or fuzz input becomes a file without touching the
// disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // A name that opens this file, short enough for a 40-character file name.
  const std::string& Name() const { return name_; }
  // Writes `bytes` at `offset`, then makes `size` the file's length.
  void WriteAt(std::size_t offset, std::string_view bytes, std::size_t size);
  int Descriptor() const { return fd_; }
  // A second descriptor of the file, for a channel that closes its own.
  int Duplicate() const;
  // Everything the file holds now.
  std::string Contents() const;

 private:
  int fd_ = -1;
  std::string name_;
};
