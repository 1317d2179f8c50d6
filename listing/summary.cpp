#include "listing/summary.hpp"

#include <string>

#include "engine/line_matcher.hpp"
#include "listing/listing_destination.hpp"
#include "listing/paging.hpp"
#include "listing/listing_row.hpp"
#include "options/input_selection.hpp"
#include "platform/console.hpp"

namespace {

// A summary line goes to the console, and to the listing as well when the
// listing is not the screen. The lines quote the file names: the screen
// shows their control characters as "?", a file or the printer takes them
// as they are.
void WriteSummaryLine(std::string_view text) {
  Screen().WriteName(text);
  Screen().WriteLineEnd();
  if (ToFile || ToPrinter) {
    Listing().WriteName(text);
    Listing().WriteLineEnd();
  }
}

}  // namespace

std::string CountSentence(std::string_view prefix, std::int64_t n, std::string_view noun,
                          std::string_view suffix) {
  std::string sentence(prefix);
  if (n == 0) {
    sentence += "no";
  } else if (n == 1) {
    sentence += "one";
  } else {
    sentence += std::to_string(n);
  }
  sentence += noun;
  if (n != 1) sentence += suffix;
  sentence += ".";
  return sentence;
}

void WriteCountLine(std::string_view prefix, std::int64_t n, std::string_view noun,
                    std::string_view suffix) {
  WriteSummaryLine(CountSentence(prefix, n, noun, suffix));
  ++ScreenLineCount;
}

void ShowSummary() {
  WriteRule('\xC1');
  Screen().WriteLineEnd();
  if (ToFile || ToPrinter) Listing().WriteLineEnd();
  WriteCountLine("File " + FileName1.Str() + " has ", LineNo1 - 1, " line", "s");
  WriteCountLine("File " + FileName2.Str() + " has ", LineNo2 - 1, " line", "s");
  WriteCountLine("The files contain ", MismatchCount, " mismatch", "es");
  if (MismatchCount == 0) WriteSummaryLine("Both files are equal.");
}
