/*
 * Collects the option letters and file names of a run and turns the letters into the settings that
 * other modules read. AnswerHelpOrVersion comes first and may end the run; GatherOptions then
 * joins the letters of the environment with those of the first argument or the usage screen. The
 * Set functions look letters up in the joined text, so they give meaningful results only after
 * GatherOptions.
 */
#include "options/option_gathering.hpp"

#include <span>
#include <string>

#include "kolvanti_version.hpp"

#include "platform/console.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/process.hpp"

// Holds the letters as typed until GatherOptions has put the environment's in front and folded
// them; HasOption relies on the folded form.
Text80 OptionLetters;
NameText ArgName1;
NameText ArgName2;
// These values hold until GatherOptions or the matching Set function has run.
bool NoHighlight = false;
bool PlainFrames = false;
bool IgnoreBlanks = false;
bool IgnoreCase = false;
std::uint8_t SearchFactor = 5;

namespace {

// ShowHelp prints part of this table by position, so lines added or removed here must be matched
// in kFirstOptionLine and kOptionLines.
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
    "        W -- ignores blanks and tabs when comparing lines",
    "        I -- ignores the case of letters when comparing lines",
    "        L -- allows for long and",
    "        E -- extra long searches; not usually necessary",
    "             (see documentation for details)",
    "        B -- suppress direct video writes; use BIOS instead",
    "        Q -- quits",
    "",
};

// --help: the option lines of the usage screen, the settings and the exit
// codes.
constexpr std::string_view kHelpIntroduction[] = {
    "Usage:  kolvanti [options] [<filename1> [<filename2>]]",
    "        kolvanti --help | --version",
    "",
    "Compares two text files line by line and lists their differences side by",
    "side. The first argument is the options word when it begins with - (or",
    "with / and is no path that exists): a combination of the following:",
    "",
};
constexpr std::string_view kHelpClosing[] = {
    "",
    "A file name - is standard input. With one file name the second is derived",
    "from it: the name up to the first . of its last component, then . and the",
    "default extension (bak). With none, both are asked for.",
    "",
    "Settings (environment variables):",
    "  KOLVANTI          default extension, then / or - and default option",
    "                    letters: KOLVANTI=orig/ct",
    "  KOLVANTI_MEMORY   free memory in bytes; sizes the look-ahead windows",
    "  KOLVANTI_PRINTER  the printer of option P: a device or file, or |command",
    "                    (default /dev/lp0)",
    "  KOLVANTI_CHARSET  utf-8 or cp437 (unset: utf-8 in a UTF-8 locale)",
    "  KOLVANTI_TABS     the tab size, 1 to 16 (unset: 8 in utf-8, 1 in cp437)",
    "  KOLVANTI_COLOR    auto, always (colours through a pipe too) or never",
    "  KOLVANTI_WIDTH    the width of the listing on the screen: auto (the",
    "                    terminal's columns), 80, or a number up to 400",
    "  KOLVANTI_JSON     a file for a JSON Lines record of every decision",
    "  NO_COLOR          set and not empty: no colours",
    "  TERM              unset, empty or dumb: no escape sequences at all",
    "  TMPDIR            where private copies of piped inputs are kept",
    "",
    "Exit codes:",
    "  0        the files are equal",
    "  1 to 252 that many mismatches",
    "  253      253 or more mismatches",
    "  254      an input file cannot be found, or no file name was given",
    "  255      quit (option Q, or key Q at a screen pause)",
    "  141      standard output was closed by its reader",
    "  128 + n  ended by signal n",
    "  other    a run-time error: the system's error number, with a message",
    "           on standard error",
};
// The usage screen's option lines: from P to Q.
constexpr std::size_t kFirstOptionLine = 4;
// Indexes 4 to 20 of kUsageLines, continuation lines included; the empty line at 21 stays out.
constexpr std::size_t kOptionLines = 17;

void WriteLines(std::span<const std::string_view> lines) {
  OutputChannel& console = Screen();
  for (std::string_view line : lines) {
    console.Write(line);
    console.WriteLineEnd();
  }
}

// The option lines are taken from the usage screen, so an option is described in one place for
// both texts.
void ShowHelp() {
  WriteLines(kHelpIntroduction);
  WriteLines(std::span(kUsageLines).subspan(kFirstOptionLine, kOptionLines));
  WriteLines(kHelpClosing);
}

// Ends without a line end, so that the answer GatherOptions reads next is typed behind the prompt.
void ShowUsageScreen() {
  ClearScreen();
  WriteLines(kUsageLines);
  Screen().Write("Options  [e.g. AMTC]:  ");
}

}  // namespace

Text40 LowerCase(std::string_view text) {
  Text40 result(text);
  for (std::size_t i = 0; i < result.Length(); ++i) {
    char c = result[i];
    // The distance from A (65) to a (97) is 32. Bytes outside A to Z pass unchanged, so no locale
    // has a say in which options are on.
    if (c >= 'A' && c <= 'Z') result.Data()[i] = static_cast<char>(c + 32);
  }
  return result;
}

// "orig/ct" gives "ct", while "orig" has no separator and gives an empty text. Only the first
// separator counts: "a-b/c" gives "b/c".
std::string_view EnvironmentOptionText(std::string_view value) {
  std::size_t first = value.find_first_of("-/");
  return first == std::string_view::npos ? std::string_view() : value.substr(first + 1);
}

// An upper-case letter would not be found, because GatherOptions folds the text.
bool HasOption(char letter) {
  return OptionLetters.Contains(letter);
}

// Has to run before GatherOptions, which would take "--help" for an options word because of its
// leading "-". Any other first argument returns with nothing written.
void AnswerHelpOrVersion() {
  std::string_view first = Argument(1);
  if (first == "--help") {
    ShowHelp();
  } else if (first == "--version") {
    Screen().Write("kolvanti ");
    Screen().Write(kVersion);
    Screen().WriteLineEnd();
  } else {
    return;
  }
  EndProcess(0);
}

bool IsOptionsWord(std::string_view argument) {
  // A leading "-" decides without a look at the file system, so an existing file of such a name is
  // still read as options. A lone "-" passes too, as an options word without letters.
  if (argument.starts_with('-')) return true;
  // A path such as /etc/hosts or /dev/fd/63 is a file name: an options word
  // beginning with "/" has no further "/" and names nothing that exists.
  return argument.starts_with('/') && argument.find('/', 1) == std::string_view::npos &&
         !NameExists(argument);
}

void GatherOptions() {
  Text255 environment = LookUpEnvironment("kolvanti");
  std::string options(EnvironmentOptionText(environment.View()));
  // Letters in the environment are enough to skip the usage screen; a value with just an
  // extension, such as "orig", is not. When the screen is skipped without arguments, both names
  // stay empty and OpenInputs asks for them.
  if (ArgumentCount() >= 1 || !options.empty()) {
    Text80 first(Argument(1));
    if (IsOptionsWord(Argument(1))) {
      OptionLetters = first;
      ArgName1 = Argument(2);
      ArgName2 = Argument(3);
    } else {
      // The first argument is a file name here, so the environment's letters are the only ones and
      // the names move up by one place.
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
  // With "orig/CT" in the environment and "-W" as argument the joined text is "CT-W", folded to
  // "ct-w"; the "-" is harmless, being no option letter. LowerCase keeps 40 characters, so in a
  // longer text it is the typed letters at the end that are lost.
  options += OptionLetters.View();
  OptionLetters = LowerCase(options).View();
  // Tested only after folding, so Q and q both quit, whether typed or set in the environment.
  if (HasOption('q')) EndProcess(255);
  PlainFrames = HasOption('a');
}

void SetHighlighting() {
  NoHighlight = HasOption('h');
}

void SetSearchFactor() {
  // Starting from 5 makes a repeated call forget an earlier choice. E is tested last and wins:
  // "le" gives 25.
  SearchFactor = 5;
  if (HasOption('l')) SearchFactor = 15;
  if (HasOption('e')) SearchFactor = 25;
}

// Both flags are assigned outright, so a letter that is absent switches its option off again.
void SetComparisonOptions() {
  IgnoreBlanks = HasOption('w');
  IgnoreCase = HasOption('i');
}
