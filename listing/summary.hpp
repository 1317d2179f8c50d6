// The end of the listing: the bottom rule and the summary sentences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// One sentence: prefix, "no", "one" or the number, the noun, the plural
// suffix (left out for one) and ".". On the console, and on the listing
// when it goes to a file or the printer.
// The sentence WriteCountLine writes.
std::string CountSentence(std::string_view prefix, std::int64_t n, std::string_view noun,
                          std::string_view suffix);
void WriteCountLine(std::string_view prefix, std::int64_t n, std::string_view noun,
                    std::string_view suffix);
void ShowSummary();
