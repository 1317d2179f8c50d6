// The printer on Linux is the setting KOLVANTI_PRINTER: a path (a device
// such as /dev/usb/lp0, or a file) opened for writing, or "|command", a
// command line run by /bin/sh that receives the printed bytes on its
// standard input. Default: /dev/lp0.
#pragma once

#include <string>

#include "platform/output_channel.hpp"

// The setting KOLVANTI_PRINTER, or /dev/lp0 when it is unset or empty.
std::string PrinterName();

// Opens the printer on `channel`; false, with errno set, when it cannot be
// opened. A printer path that reaches a file the run reads or writes, by any
// name, is refused (EEXIST); a printer file, once open, is kept from being
// chosen as another output.
bool OpenPrinter(OutputChannel& channel);

// Shows what was written to the screen, then waits a second: the user may
// switch the printer on in between.
void WaitBeforeNextPrinterTry();

// At the end of the run: the printer channel is flushed and closed, and a
// printer command is waited for; a command that did not succeed is a
// run-time error. Does nothing when no printer was opened.
void FinishPrinter();
