// The printer on Linux is the setting KOLVANTI_PRINTER: a path (a device
// such as /dev/usb/lp0, or a file) opened for writing, or "|command", a
// command line run by /bin/sh that receives the printed bytes on its
// standard input. Default: /dev/lp0.
#pragma once

#include "platform/output_channel.hpp"

// Opens the printer on `channel`; false when it cannot be opened.
bool OpenPrinter(OutputChannel& channel);

// At the end of the run: the printer channel is flushed and closed, and a
// printer command is waited for; a command that did not succeed is a
// run-time error. Does nothing when no printer was opened.
void FinishPrinter();
