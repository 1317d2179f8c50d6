// Files on Linux: opening inputs and definitions files, opening outputs, and
// the files of the run that no output may overwrite.
#pragma once

#include <cstdint>
#include <string_view>

// A file opened for reading. An input that is not a regular file (a pipe, a
// FIFO, /dev/stdin, a process substitution) is streamed into a private
// temporary file that is already unlinked: its bytes are copied as the
// readers first reach them, so that they can be read again by position, and
// the parts that no reader or window can come back to are given back to the
// file system (ForgetInputsBefore), so that a long stream needs disk only
// for what the comparison still holds. Every later open of the same name
// reads that copy through a shared descriptor.
struct InputFile {
  int fd = -1;
  bool shared = false;  // not closed by its reader
  // Reads never go past this: the end of the text the file held when it was
  // opened, so that a file that grows meanwhile reads as it was. A run of
  // Ctrl-Z bytes at the end of the file, the PC's end-of-file mark, is not
  // part of the text. Not known yet for a streamed copy: see AvailableText.
  std::uint64_t size = 0;
  bool streamed = false;
};

// The end of the text of a streamed copy as far as it is known, once its
// input has been copied up to `wanted` bytes or to its end: at least
// `wanted` unless the text is shorter. A run of Ctrl-Z bytes at the end of
// what has been copied counts only when something else follows it.
std::uint64_t StreamedTextEnd(const InputFile& file, std::uint64_t wanted);
// How far the text of `file` can be read once `wanted` bytes are asked for.
inline std::uint64_t AvailableText(const InputFile& file, std::uint64_t wanted) {
  return file.streamed ? StreamedTextEnd(file, wanted) : file.size;
}
// The comparison no longer reads the bytes of `a` before `a_offset` nor
// those of `b` before `b_offset` (the two compared files, which may be one
// copy): the disk that a streamed copy holds before them is given back.
void ForgetInputsBefore(const InputFile& a, std::uint64_t a_offset, const InputFile& b,
                        std::uint64_t b_offset);

// Opens `name` for reading. A name that is empty, holds a NUL byte, cannot
// be opened or is a directory gives fd -1: all count as not found.
InputFile OpenInputFile(std::string_view name);
// As OpenInputFile, for a definitions file of the field dialog: a file
// already read as a definitions file in this run, an output of the run and
// the console's own input (`console_fd`) count as not found, so that files
// naming themselves or each other cannot loop. The file is then recorded as
// read.
InputFile OpenDefinitionsFile(std::string_view name, int console_fd);
void CloseInputFile(InputFile& file);
// Standard input as a compared file ("-"): `taken`, the part of it the
// console has read already, and then the rest, in a streamed copy made on
// the first call; every later call reads the same copy.
InputFile OpenStandardInput(std::string_view taken);
// The same file, for a reader that must leave it open.
inline InputFile SharedInputFile(InputFile file) {
  file.shared = true;
  return file;
}

// The files of this run that an output must never overwrite, by any name:
// the inputs with their private copies, the definitions files read, and
// every output once it is open, standard output included. Only regular files
// are recorded, by device and inode: a terminal, /dev/null or another device
// is never the same file as another.
enum FileUse : unsigned {
  kInputUse = 1,
  kDefinitionsUse = 2,
  kOutputUse = 4,
};
constexpr unsigned kAnyUse = kInputUse | kDefinitionsUse | kOutputUse;

// Records the file open on `fd` (for a private copy, the file it copies too).
void ProtectOpenFile(int fd, FileUse use);
// Whether the file open on `fd`, or the file `name` reaches, is recorded
// for one of `uses`.
bool IsProtectedFile(int fd, unsigned uses = kAnyUse);
bool IsProtectedName(std::string_view name, unsigned uses = kAnyUse);
// Forgets every recorded file: for checks that run the steps of many runs in
// one process.
void ForgetProtectedFiles();

// Whether `name` is an entry of the file system (a dangling link counts).
bool NameExists(std::string_view name);

// Whether both descriptors are open on the same regular file.
bool SameRegularFile(int fd_a, int fd_b);

struct OutputRules {
  bool create = true;         // a missing file is created
  bool regular_only = false;  // anything but a regular file is refused
};

// Opens `name` for writing as an output of the run: a regular file is
// emptied, a device or FIFO written as it is. A file this run reads or
// writes already is refused (EEXIST) before it is touched, and a file this
// open created for it is removed again. Once open, the output is recorded
// as protected. -1 with errno set on failure.
int OpenOutputFile(std::string_view name, OutputRules rules = {});

// Empties the output open on `fd` again, when it is a regular file, and
// goes back to its start; false with errno set on failure.
bool EmptyOutputFile(int fd);

