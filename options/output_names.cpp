#include "options/output_names.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/shared_state.hpp"

int AskForOutputFile(std::string_view prompt, std::string_view default_name,
                     bool empty_line_first, Text255& name, OutputRules rules) {
  OutputChannel& console = Screen();
  for (;;) {
    if (empty_line_first) console.WriteLineEnd();
    console.Write(prompt);
    bool answered = ReadKeyboardLine(ScratchLine);
    name = ScratchLine.Empty() ? default_name : ScratchLine.View();
    int fd = OpenOutputFile(name.View(), rules);
    OpenOk = fd >= 0;
    if (OpenOk) return fd;
    console.Write("Cannot open the file.");
    console.WriteLineEnd();
    if (!answered) FailKeyboardEnded("no answer to the prompt for a file name");
  }
}
