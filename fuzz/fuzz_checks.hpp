// The checks that the fuzz targets run on one input. The libFuzzer entry
// points and the unit tests (seed corpus replay, regression inputs) share
// them. Each returns the empty text when every invariant holds, otherwise a
// description of the first one broken.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The bytes as a text file, read line by line with the capacities 1, 40, 80
// and 255, and once more (capacity 80) behind a long first line so that the
// interesting bytes meet the reader's block boundary.
std::string CheckTextReader(std::string_view data);

// The first 40 bytes as one field definition entry.
std::string CheckFieldDefinition(std::string_view data);

// A whole comparison. The first byte chooses the window capacity and the
// search factor; the rest is the two files, split at the first NUL byte (in
// half when there is none), each cut to 4096 bytes.
std::string CheckComparison(std::string_view data);

// Up to four definitions files, split at NUL bytes, read by the field
// dialog from the first on: their lines split at CR and LF, a "file=" line
// made to name one of the files or the console (the byte after the "="
// chooses which, and by which path). The dialog must end, reading each file
// at most once.
std::string CheckDefinitionsChain(std::string_view data);
