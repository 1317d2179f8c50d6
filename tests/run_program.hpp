// Runs the built kolvanti as a child process for whole-program tests.
#pragma once

#include <map>
#include <string>
#include <vector>

struct RunResult {
  int exit_code = -1;  // 128 + signal when killed by one
  int signal_number = 0;  // the signal that killed it, when one did
  std::string out;
  std::string err;
  bool timed_out = false;
};

struct RunOptions {
  std::vector<std::string> args;
  std::string input;               // written to standard input, then closed
  bool close_stdin = false;        // start with standard input closed
  bool keep_stdin_open = false;    // after the input, leave standard input open
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string dir;                 // working directory; empty: a fresh temp dir
  int timeout_seconds = 20;
  // Sends `signal_number` once standard output holds `signal_when`.
  std::string signal_when;
  int signal_number = 0;
  // Runs this bash script instead of the program itself; the script finds
  // the program in $KOLVANTI_BIN.
  std::string shell_script;
};

RunResult RunKolvanti(const RunOptions& options);

// A scratch directory removed when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

std::string ReadFileBytes(const std::string& path);
std::string SourcePath(const std::string& relative);
