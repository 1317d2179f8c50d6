// Files on Linux: opening inputs, creating outputs, telling whether two
// names reach the same file.
#pragma once

#include <string_view>

// An input opened for reading. An input that is not a regular file (a pipe,
// a FIFO, /dev/stdin, a process substitution) is copied once, when it is
// first opened, into a private temporary file that is already unlinked, so
// that it can be read as often as needed and leaves nothing behind; every
// later open of the same name reads that copy through a shared descriptor.
struct InputFile {
  int fd = -1;
  bool shared = false;  // the descriptor of a copy: not closed by its reader
};

// Opens `name` for reading. A name that is empty, holds a NUL byte, cannot
// be opened or is a directory gives fd -1: all count as not found.
InputFile OpenInputFile(std::string_view name);
void CloseInputFile(InputFile& file);

// Creates `name`, or empties it when it exists, for writing; -1 on failure.
int CreateOutputFile(std::string_view name);

// The files of this run that an output must never overwrite: the two
// inputs and every output already chosen. An output name that reaches one
// of them is refused like a file that cannot be created.
void ProtectFile(std::string_view name);
bool IsProtectedFile(std::string_view name);

// Whether `name` is an entry of the file system (a dangling link counts).
bool NameExists(std::string_view name);

// Whether both names exist and reach the same file.
bool SameExistingFile(std::string_view a, std::string_view b);
