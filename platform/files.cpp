#include "platform/files.hpp"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "platform/temporary_file.hpp"

namespace {

// A file as the system knows it, whatever name reached it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool regular = false;

  bool operator==(const FileIdentity& other) const {
    return device == other.device && inode == other.inode;
  }
};

FileIdentity IdentityOf(const struct stat& status) {
  return FileIdentity{status.st_dev, status.st_ino, S_ISREG(status.st_mode)};
}

bool IdentityOfOpenFile(int fd, FileIdentity& identity) {
  struct stat status = {};
  if (::fstat(fd, &status) != 0) return false;
  identity = IdentityOf(status);
  return true;
}

// An input that is streamed into a copy: the name it was opened by, the
// file it reached (so that another name for the same pipe or FIFO finds the
// copy instead of a drained pipe or a FIFO without a writer), the copy
// itself and how far the input has been copied.
struct Copy {
  std::string name;
  FileIdentity origin;
  int fd;
  std::string shown;             // the input as messages name it
  int source = -1;               // the input, until its end has been copied
  std::uint64_t copied = 0;      // bytes in the copy
  std::uint64_t ctrl_z_run = 0;  // Ctrl-Z bytes at the end of those
  std::uint64_t released = 0;    // the copy holds no disk before this
};
std::vector<Copy> g_copies;

// The copy made of `name`, or nullptr. Looked up before opening, since
// opening a FIFO a second time would wait for a writer that never comes.
const Copy* FindCopy(const std::string& name) {
  struct stat status = {};
  bool reached = ::stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode);
  for (const Copy& copy : g_copies) {
    if (copy.name == name) return &copy;
    if (reached && copy.origin == IdentityOf(status)) return &copy;
  }
  return nullptr;
}

const Copy* CopyOnDescriptor(int fd) {
  for (const Copy& copy : g_copies) {
    if (copy.fd == fd) return &copy;
  }
  return nullptr;
}

struct ProtectedFile {
  FileIdentity identity;
  unsigned uses;
};
std::vector<ProtectedFile> g_protected;

void Protect(const FileIdentity& identity, FileUse use) {
  if (!identity.regular) return;
  for (ProtectedFile& file : g_protected) {
    if (file.identity == identity) {
      file.uses |= use;
      return;
    }
  }
  g_protected.push_back(ProtectedFile{identity, static_cast<unsigned>(use)});
}

bool IsProtected(const FileIdentity& identity, unsigned uses) {
  if (!identity.regular) return false;
  for (const ProtectedFile& file : g_protected) {
    if (file.identity == identity && (file.uses & uses) != 0) return true;
  }
  return false;
}

bool UsableName(std::string_view name) {
  return !name.empty() && name.find('\0') == std::string_view::npos;
}

// Sets errno for a name that no open can take.
bool RefuseUnusableName(std::string_view name) {
  if (UsableName(name)) return false;
  errno = name.empty() ? ENOENT : EINVAL;
  return true;
}

void CloseKeepingErrno(int fd) {
  int error_number = errno;
  ::close(fd);
  errno = error_number;
}

// The message names the temporary directory: it is what ran full.
[[noreturn]] void FailCopy(std::string_view what, std::string_view name, std::string_view where,
                           int error_number) {
  std::string operation(what);
  operation += " \"";
  operation += name;
  operation += "\" ";
  operation += where;
  operation += " the temporary directory";
  FailRun(operation, TemporaryDirectory(), error_number);
}

void WriteAllTo(int fd, const char* data, std::size_t size, std::string_view name) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailCopy("cannot copy", name, "into", errno);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Starts a streamed copy of `source` (a descriptor the copy then owns,
// unless it is standard input), opened by `name` and named `shown` in
// messages, `first` already in it.
InputFile StartCopy(int source, std::string_view name, std::string_view shown,
                    const FileIdentity& origin, std::string_view first = {}) {
  std::string pattern = std::string(TemporaryDirectory()) + "/kolvanti-XXXXXX";
  int copy = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (copy < 0) FailCopy("cannot make a private copy of", shown, "in", errno);
  ::unlink(pattern.c_str());
  WriteAllTo(copy, first.data(), first.size(), shown);
  g_copies.push_back(Copy{std::string(name), origin, copy, std::string(shown), source});
  Copy& added = g_copies.back();
  added.copied = first.size();
  while (added.ctrl_z_run < first.size() && first[first.size() - 1 - added.ctrl_z_run] == 0x1A) {
    ++added.ctrl_z_run;
  }
  return InputFile{copy, true, 0, true};
}

Copy* CopyOf(const InputFile& file) {
  for (Copy& copy : g_copies) {
    if (copy.fd == file.fd) return &copy;
  }
  return nullptr;
}

// Copies the next piece of the input; at its end the input is closed.
void CopyMore(Copy& copy) {
  static char buffer[1 << 16];
  ssize_t n = ::read(copy.source, buffer, sizeof buffer);
  while (n < 0 && errno == EINTR) n = ::read(copy.source, buffer, sizeof buffer);
  if (n < 0) FailRun("cannot read", copy.shown, errno);
  if (n == 0) {
    if (copy.source != 0) ::close(copy.source);
    copy.source = -1;
    return;
  }
  auto size = static_cast<std::size_t>(n);
  // Written by position: the start of the copy may have been given back.
  for (std::size_t done = 0; done < size;) {
    ssize_t w = ::pwrite(copy.fd, buffer + done, size - done, static_cast<off_t>(copy.copied + done));
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) FailCopy("cannot copy", copy.shown, "into", errno);
    done += static_cast<std::size_t>(w);
  }
  std::size_t run = 0;
  while (run < size && buffer[size - 1 - run] == 0x1A) ++run;
  copy.ctrl_z_run = run == size ? copy.ctrl_z_run + run : run;
  copy.copied += size;
}

// How much of a regular file the run reads: the size it has now. The files
// of /proc and /sys tell no true size; they are read to their end.
std::uint64_t ReadableSize(int fd, const struct stat& status) {
  struct statfs system = {};
  bool pseudo = ::fstatfs(fd, &system) == 0 &&
                (system.f_type == PROC_SUPER_MAGIC || system.f_type == SYSFS_MAGIC);
  return pseudo ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(status.st_size);
}

// Where the text of a file of `size` bytes ends: before the run of Ctrl-Z
// bytes (0x1A) that closes it, the PC's end-of-file mark. A Ctrl-Z with
// anything else after it is an ordinary character.
std::uint64_t TextEnd(int fd, std::uint64_t size, std::string_view name) {
  if (size == std::numeric_limits<std::uint64_t>::max()) return size;
  constexpr char kCtrlZ = 0x1A;
  char block[4096];
  std::uint64_t end = size;
  while (end > 0) {
    std::uint64_t start = end > sizeof block ? end - sizeof block : 0;
    auto wanted = static_cast<std::size_t>(end - start);
    ssize_t n = ::pread(fd, block, wanted, static_cast<off_t>(start));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) FailRun("cannot read", name, errno);
    // A file that shrank meanwhile: its end is where the read stopped.
    if (static_cast<std::size_t>(n) < wanted) return start + static_cast<std::uint64_t>(n);
    for (std::size_t i = wanted; i > 0; --i) {
      if (block[i - 1] != kCtrlZ) return start + i;
    }
    end = start;
  }
  return 0;
}

// Opens `name` for reading, its copy when it needs one. `refused`, when
// given, is a file that counts as not found; it is tested before anything
// is read, since reading it (standard input) would take what it holds.
InputFile OpenForReading(std::string_view name, const FileIdentity* refused) {
  if (RefuseUnusableName(name)) return {};
  std::string path(name);
  if (const Copy* copy = FindCopy(path)) {
    if (refused != nullptr && copy->origin == *refused) {
      errno = ELOOP;
      return {};
    }
    return InputFile{copy->fd, true, 0, true};
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  struct stat status = {};
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    if (S_ISDIR(status.st_mode)) errno = EISDIR;
    CloseKeepingErrno(fd);
    return {};
  }
  if (refused != nullptr && IdentityOf(status) == *refused) {
    ::close(fd);
    errno = ELOOP;
    return {};
  }
  if (S_ISREG(status.st_mode)) return InputFile{fd, false, TextEnd(fd, ReadableSize(fd, status), name)};
  return StartCopy(fd, name, name, IdentityOf(status));
}

// Whether `identity` is a pipe or FIFO that an input is still streamed
// from: written to, it would feed the run its own output.
bool IsStreamedInput(const FileIdentity& identity) {
  for (const Copy& copy : g_copies) {
    if (copy.source >= 0 && copy.origin == identity) return true;
  }
  return false;
}

// Opens an output without emptying it; `created` tells whether this open
// made the file.
int OpenWithoutEmptying(const std::string& path, OutputRules rules, bool& created) {
  // Without a reader a FIFO would hold the open for ever; it is refused
  // anyway when only a regular file will do.
  int flags = O_WRONLY | O_CLOEXEC | (rules.regular_only ? O_NONBLOCK : 0);
  created = false;
  if (rules.create) {
    int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      created = true;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  int fd = ::open(path.c_str(), flags);
  // A link to a file that does not exist yet: the file is made.
  if (fd < 0 && errno == ENOENT && rules.create) fd = ::open(path.c_str(), flags | O_CREAT, 0666);
  return fd;
}

}  // namespace

InputFile OpenInputFile(std::string_view name) {
  return OpenForReading(name, nullptr);
}

InputFile OpenDefinitionsFile(std::string_view name, int console_fd) {
  FileIdentity console;
  bool console_known = IdentityOfOpenFile(console_fd, console);
  InputFile file = OpenForReading(name, console_known ? &console : nullptr);
  if (file.fd < 0) return file;
  if (IsProtectedFile(file.fd, kDefinitionsUse | kOutputUse)) {
    CloseInputFile(file);
    errno = ELOOP;
    return {};
  }
  ProtectOpenFile(file.fd, kDefinitionsUse);
  return file;
}

InputFile OpenStandardInput(std::string_view taken) {
  constexpr std::string_view kName = "-";
  struct stat status = {};
  if (::fstat(0, &status) != 0) return {};
  // Another name for the same pipe (/dev/stdin) was copied already.
  for (const Copy& copy : g_copies) {
    if (copy.name == kName || copy.origin == IdentityOf(status)) return InputFile{copy.fd, true, 0, true};
  }
  return StartCopy(0, kName, "standard input", IdentityOf(status), taken);
}

std::uint64_t StreamedTextEnd(const InputFile& file, std::uint64_t wanted) {
  Copy* copy = CopyOf(file);
  if (copy == nullptr) return 0;
  // A run of Ctrl-Z bytes at the end of what is copied is text only when
  // more follows: the input is read on until that is known.
  while (copy->source >= 0 && copy->copied - copy->ctrl_z_run < wanted) CopyMore(*copy);
  return copy->copied - copy->ctrl_z_run;
}

void ForgetInputsBefore(const InputFile& a, std::uint64_t a_offset, const InputFile& b,
                        std::uint64_t b_offset) {
  // Given back in steps of this many bytes, at their boundaries.
  constexpr std::uint64_t kStep = 1 << 18;
  for (const InputFile* file : {&a, &b}) {
    if (!file->streamed) continue;
    Copy* copy = CopyOf(*file);
    if (copy == nullptr) continue;
    std::uint64_t needed = file->fd == a.fd ? a_offset : b_offset;
    if (a.fd == b.fd) needed = std::min(a_offset, b_offset);
    std::uint64_t end = needed / kStep * kStep;
    if (end <= copy->released) continue;
    // A file system that cannot give back parts of a file keeps them.
    ::fallocate(copy->fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(copy->released),
                static_cast<off_t>(end - copy->released));
    copy->released = end;
  }
}

void CloseInputFile(InputFile& file) {
  if (file.fd >= 0 && !file.shared) ::close(file.fd);
  file = InputFile{};
}

void ProtectOpenFile(int fd, FileUse use) {
  FileIdentity identity;
  if (IdentityOfOpenFile(fd, identity)) Protect(identity, use);
  if (const Copy* copy = CopyOnDescriptor(fd)) Protect(copy->origin, use);
}

bool IsProtectedFile(int fd, unsigned uses) {
  FileIdentity identity;
  return IdentityOfOpenFile(fd, identity) && IsProtected(identity, uses);
}

bool IsProtectedName(std::string_view name, unsigned uses) {
  struct stat status = {};
  if (!UsableName(name) || ::stat(std::string(name).c_str(), &status) != 0) return false;
  return IsProtected(IdentityOf(status), uses);
}

void ForgetProtectedFiles() {
  g_protected.clear();
}

bool SameRegularFile(int fd_a, int fd_b) {
  FileIdentity a, b;
  return IdentityOfOpenFile(fd_a, a) && IdentityOfOpenFile(fd_b, b) && a.regular && b.regular && a == b;
}

int OpenOutputFile(std::string_view name, OutputRules rules) {
  if (RefuseUnusableName(name)) return -1;
  std::string path(name);
  struct stat status = {};
  // A FIFO or a device is refused before it is opened: opening may wait or
  // act on the device.
  if (rules.regular_only && ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  bool created = false;
  int fd = OpenWithoutEmptying(path, rules, created);
  if (fd < 0) return -1;
  if (::fstat(fd, &status) != 0) {
    CloseKeepingErrno(fd);
    return -1;
  }
  bool regular = S_ISREG(status.st_mode);
  bool refused = (rules.regular_only && !regular) || IsProtected(IdentityOf(status), kAnyUse) ||
                 IsStreamedInput(IdentityOf(status));
  if (refused) {
    ::close(fd);
    if (created) ::unlink(path.c_str());
    errno = regular ? EEXIST : EINVAL;
    return -1;
  }
  // Only a file that holds something is emptied: on some file systems
  // (ext4) emptying a file makes its close wait to send what was written
  // to the disk.
  if ((regular && status.st_size > 0 && ::ftruncate(fd, 0) != 0) ||
      (rules.regular_only && ::fcntl(fd, F_SETFL, 0) != 0)) {
    CloseKeepingErrno(fd);
    return -1;
  }
  ProtectOpenFile(fd, kOutputUse);
  return fd;
}

bool EmptyOutputFile(int fd) {
  struct stat status = {};
  if (::fstat(fd, &status) != 0) return false;
  if (!S_ISREG(status.st_mode)) return true;
  return (status.st_size == 0 || ::ftruncate(fd, 0) == 0) && ::lseek(fd, 0, SEEK_SET) == 0;
}

bool NameExists(std::string_view name) {
  if (!UsableName(name)) return false;
  struct stat status = {};
  return ::lstat(std::string(name).c_str(), &status) == 0;
}
