// How the process ends. Every end goes through here so that the terminal is
// always left as it was found and nothing buffered is lost or left unchecked.
#pragma once

#include <string_view>

// Installs the signal handling of the run: every signal that would end the
// process (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, ...) restores
// the terminal and then ends it by the same signal, so that the shell shows
// 128 + its number; SIGTSTP restores the terminal and stops, SIGCONT puts it
// back; SIGPIPE is ignored so that a closed reader shows up as a write
// error. A failed allocation anywhere ends the run as run-time error 12.
void StartProcess();

// Normal end: flushes the screen, finishes the printer, restores the
// terminal and exits with `code`.
[[noreturn]] void EndProcess(int code);

// Run-time error: one line on standard error naming what failed and the
// error number, terminal restored, exit with that number.
// `operation` reads like "cannot write", `object` is a file or device name.
[[noreturn]] void FailRun(std::string_view operation, std::string_view object,
                          int error_number);

// A run-time error that is not a system failure (a bad setting, keyboard
// input that has ended): `message` is the whole text after "kolvanti: ".
[[noreturn]] void FailRunWithMessage(std::string_view message, int error_number);

// Standard output closed by its reader: no message, exit code 141.
[[noreturn]] void EndQuietlyOnBrokenPipe();
