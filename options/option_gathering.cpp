#include "options/option_gathering.hpp"

#include <string>

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/process.hpp"

Text80 OptionLetters;
Text80 ArgName1;
Text80 ArgName2;
bool NoHighlight = false;
std::uint8_t SearchFactor = 5;

namespace {

constexpr std::string_view kUsageLines[] = {
    "Usage:  Kolvanti [options] [<filename1> [<filename2>]]",
    "        where [options] begins with / or -, and is",
    "        a combination of the following:",
    "",
    "        P -- directs output to the printer",
    "        F -- directs output to a file",
    "        M -- suppresses colors for monochrome monitors",
    "        T -- suppresses the title header",
    "        H -- supresses highlighting in unequal lines",
    "        A -- replaces graphics characters (\xC5, \xCE, etc.)",
    "             with standard Ascii codes (|, *, + etc.)",
    "        R -- prints a report of discrepancies by field to a file",
    "        C -- disables breaks after every screenful of output;",
    "             scrolls output continuously to the screen",
    "        L -- allows for long and",
    "        E -- extra long searches; not usually necessary",
    "             (see documentation for details)",
    "        B -- suppress direct video writes; use BIOS instead",
    "        Q -- quits",
    "",
};

void ShowUsageScreen() {
  OutputChannel& console = Screen();
  ClearScreen();
  for (std::string_view line : kUsageLines) {
    console.Write(line);
    console.WriteLineEnd();
  }
  console.Write("Options  [e.g. AMTC]:  ");
}

}  // namespace

Text40 LowerCase(std::string_view text) {
  Text40 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) {
    char c = result[i];
    if (c >= 'A' && c <= 'Z') result.Data()[i] = static_cast<char>(c + 32);
  }
  return result;
}

std::string_view EnvironmentOptionText(std::string_view value) {
  std::size_t first = value.find_first_of("-/");
  return first == std::string_view::npos ? std::string_view() : value.substr(first + 1);
}

bool HasOption(char letter) {
  return OptionLetters.Contains(letter);
}

void GatherOptions() {
  Text255 environment = LookUpEnvironment("kolvanti");
  std::string options(EnvironmentOptionText(environment.View()));
  if (ArgumentCount() >= 1 || !options.empty()) {
    Text80 first(Argument(1));
    if (!first.Empty() && (first[0] == '-' || first[0] == '/')) {
      OptionLetters = first;
      ArgName1 = Argument(2);
      ArgName2 = Argument(3);
    } else {
      OptionLetters.Clear();
      ArgName1 = Argument(1);
      ArgName2 = Argument(2);
    }
  } else {
    ShowUsageScreen();
    ReadKeyboardLine(OptionLetters);
    ArgName1.Clear();
    ArgName2.Clear();
  }
  options += OptionLetters.View();
  OptionLetters = LowerCase(options).View();
  if (HasOption('q')) EndProcess(255);
}

void SetHighlighting() {
  NoHighlight = HasOption('h');
}

void SetSearchFactor() {
  SearchFactor = 5;
  if (HasOption('l')) SearchFactor = 15;
  if (HasOption('e')) SearchFactor = 25;
}
