/*
 * Alternates between the console prompt and the attempt to open the name, and leaves the outcome
 * of the last attempt in OpenOk.
 */
#include "options/output_names.hpp"

#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/shared_state.hpp"

int AskForOutputFile(std::string_view prompt, std::string_view default_name,
                     bool empty_line_first, NameText& name, OutputRules rules) {
  OutputChannel& console = Screen();
  static NameText answer;
  for (;;) {
    if (empty_line_first) console.WriteLineEnd();
    console.Write(prompt);
    bool answered = ReadKeyboardLine(answer);
    name = answer.Empty() ? default_name : answer.View();
    int fd = OpenOutputFile(name.View(), rules);
    OpenOk = fd >= 0;
    if (OpenOk) return fd;
    console.Write("Cannot open the file.");
    console.WriteLineEnd();
    // At the end of input the answer is empty, so the default name has still been tried once
    // before the run ends here.
    if (!answered) FailKeyboardEnded("no answer to the prompt for a file name");
  }
}
