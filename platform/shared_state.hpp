// State shared by several steps of the run.
#pragma once

#include "platform/bounded_text.hpp"

// The one scratch text: typed file-name answers.
extern Text255 ScratchLine;

// True when the last open attempt of a user-named file succeeded.
extern bool OpenOk;
