// The names of the files a run writes: the listing file of option F and the
// two report files of option R are asked for at the console, each until a
// name opens.
#pragma once

#include <string_view>

#include "platform/bounded_text.hpp"
#include "platform/files.hpp"

// Asks for an output file with `prompt` until a name opens for writing by
// `rules`: an empty answer takes `default_name`; a name that cannot be
// created, that the rules refuse, or that reaches a file the run reads or
// writes already, by any name, gives "Cannot open the file." and the prompt
// again. `empty_line_first` writes an empty line before each prompt. Returns
// the open descriptor and sets `name`. At the end of the keyboard input a
// refused name ends the run instead of asking for ever.
int AskForOutputFile(std::string_view prompt, std::string_view default_name,
                     bool empty_line_first, NameText& name, OutputRules rules = {});
