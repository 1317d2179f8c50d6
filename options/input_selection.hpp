// Input file selection: the names of the two compared files, from the
// command line, the prompts or derived from the first name, each proved to
// open for reading.
#pragma once

#include <string_view>

#include "platform/bounded_text.hpp"
#include "platform/text_reader.hpp"

extern Text40 FileName1;
extern Text40 FileName2;
// The sequential readers of the main pass, opened by RewindInputs.
extern TextReader Input1;
extern TextReader Input2;

// Settles FileName1 and FileName2; ends the run with exit code 254 when a
// file cannot be found. Leaves both files closed.
void OpenInputs();
// Opens Input1 and Input2 at their first line.
void RewindInputs();

// A step of OpenInputs, exposed for its tests: the second name derived from
// the first: its part before the first "."
// (all of it when it has none), ".", and the extension taken from the
// `kolvanti` value `environment` ("bak" when it gives none).
Text40 DeriveSecondName(std::string_view first_name, std::string_view environment);
