// Runs the built kolvanti on a pseudo-terminal, as a person at a terminal
// would: the terminal is its standard input, output and error and its
// controlling terminal. The test reads what it writes, sends keys and waits
// for its exit.
//
// The terminal starts in the usual canonical mode with echo, but its output
// processing is off, so that the bytes read are exactly the bytes written
// (no LF to CR LF translation).
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

struct PtyOptions {
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string dir;                         // working directory; empty: a fresh temp dir
  std::string stdin_path;                  // standard input from this file instead
  std::string stdout_path;                 // standard output to this file instead
  int columns = 80;                        // the terminal's size
  int rows = 25;
  // Run as a shell runs a job: in a process group of its own, in the
  // foreground of the terminal, its parent in the same session, so that a
  // stop stops it (a session leader's own group ignores SIGTSTP).
  bool as_job = false;
};

class PtyRun {
 public:
  explicit PtyRun(const PtyOptions& options);
  ~PtyRun();  // kills the program if it still runs
  PtyRun(const PtyRun&) = delete;
  PtyRun& operator=(const PtyRun&) = delete;

  // Reads until the output holds `text` `count` times in all; false when
  // the output ends or the time runs out first.
  bool WaitForText(std::string_view text, int count = 1, int timeout_seconds = 10);
  // Types `keys` at the terminal.
  void Send(std::string_view keys);
  void Signal(int signal_number);
  // With as_job: waits until the program is stopped, or continued again;
  // false when the time runs out first.
  bool WaitUntilStopped(int timeout_seconds = 10);
  bool WaitUntilContinued(int timeout_seconds = 10);
  // Reads everything to the end and waits for the exit: the exit code, or
  // 128 + the signal number when a signal ended it; -1 after a timeout (the
  // program is then killed).
  int WaitForExit(int timeout_seconds = 20);

  const std::string& Output() const { return output_; }
  // The terminal's mode as the program left it.
  struct termios TerminalMode() const;

 private:
  // One read of what is waiting, up to `milliseconds`; false at the end.
  bool ReadSome(int milliseconds);
  bool WaitForJobState(char state, int timeout_seconds);

  std::string scratch_dir_;
  int master_ = -1;
  pid_t child_ = -1;
  pid_t program_ = -1;  // the child itself, or the job it runs
  int job_states_ = -1;  // with as_job: what the job's parent sees of it
  bool output_ended_ = false;
  int exit_code_ = -1;
  std::string output_;
};

// How many times `text` occurs in `haystack`.
int CountOf(std::string_view haystack, std::string_view text);
