// The end of the listing: the bottom rule and the summary sentences, on the
// console, and on the listing as well when it goes to a file or the printer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bottom rule, an empty line, the line count of each file, the
// mismatch count and "Both files are equal." when there is none.
void ShowSummary();

// Steps used only inside this module (and CountSentence by its tests).
// Writes one sentence, CountSentence's, as a line.
void WriteCountLine(std::string_view prefix, std::int64_t n, std::string_view noun,
                    std::string_view suffix);
// Prefix, "no", "one" or the number, the noun, the plural suffix (left out
// for one) and ".".
std::string CountSentence(std::string_view prefix, std::int64_t n, std::string_view noun,
                          std::string_view suffix);
