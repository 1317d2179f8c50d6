#include "platform/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace {

// An input that was copied: the name it was opened by, the file it reached
// (so that another name for the same pipe or FIFO finds the copy instead of
// a drained pipe or a FIFO without a writer) and the copy's descriptor.
struct Copy {
  std::string name;
  dev_t device;
  ino_t inode;
  int fd;
};
std::vector<Copy> g_copies;

// The copy made of `name`, or -1. Looked up before opening, since opening
// a FIFO a second time would wait for a writer that never comes.
int FindCopy(const std::string& name) {
  struct stat status = {};
  bool reached = ::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  for (const Copy& copy : g_copies) {
    if (copy.name == name) return copy.fd;
    if (reached && copy.device == status.st_dev && copy.inode == status.st_ino) return copy.fd;
  }
  return -1;
}
// The inputs and the outputs already chosen in this run.
std::vector<std::string> g_protected;

bool UsableName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

std::string TemporaryPattern() {
  const char* dir = ::getenv("TMPDIR");
  std::string pattern = dir && dir[0] ? dir : "/tmp";
  return pattern + "/kolvanti-XXXXXX";
}

void WriteAllTo(int fd, const char* data, std::size_t size, std::string_view name) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot copy to a temporary file", name, errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

int CopyToTemporaryFile(int source, std::string_view name) {
  std::string pattern = TemporaryPattern();
  int copy = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (copy < 0) FailRun("cannot create a temporary copy of", name, errno);
  ::unlink(pattern.c_str());
  std::vector<char> buffer(1 << 16);
  for (;;) {
    ssize_t n = ::read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot read", name, errno);
    if (n == 0) break;
    WriteAllTo(copy, buffer.data(), static_cast<std::size_t>(n), name);
  }
  return copy;
}

}  // namespace

InputFile OpenInputFile(std::string_view name) {
  if (!UsableName(name)) {
    errno = name.empty() ? ENOENT : EINVAL;
    return {};
  }
  std::string path(name);
  if (int copy = FindCopy(path); copy >= 0) return InputFile{copy, true};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status = {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    int error_number = S_ISDIR(status.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error_number;
    return {};
  }
  if (S_ISREG(status.st_mode)) return InputFile{fd, false};
  int copy = CopyToTemporaryFile(fd, name);
  ::close(fd);
  g_copies.push_back(Copy{path, status.st_dev, status.st_ino, copy});
  return InputFile{copy, true};
}

void CloseInputFile(InputFile& file) {
  if (file.fd >= 0 && !file.shared) ::close(file.fd);
  file = InputFile{};
}

int CreateOutputFile(std::string_view name) {
  if (!UsableName(name)) {
    errno = name.empty() ? ENOENT : EINVAL;
    return -1;
  }
  std::string path(name);
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

void ProtectFile(std::string_view name) {
  g_protected.emplace_back(name);
}

bool IsProtectedFile(std::string_view name) {
  for (const std::string& other : g_protected) {
    if (other == name || SameExistingFile(other, name)) return true;
  }
  return false;
}

bool SameExistingFile(std::string_view a, std::string_view b) {
  if (!UsableName(a) || !UsableName(b)) return false;
  struct stat status_a, status_b;
  if (::stat(std::string(a).c_str(), &status_a) != 0) return false;
  if (::stat(std::string(b).c_str(), &status_b) != 0) return false;
  return status_a.st_dev == status_b.st_dev && status_a.st_ino == status_b.st_ino;
}

bool NameExists(std::string_view name) {
  if (!UsableName(name)) return false;
  struct stat status = {};
  return ::lstat(std::string(name).c_str(), &status) == 0;
}
