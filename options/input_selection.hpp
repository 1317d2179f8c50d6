// Input file selection: the names of the two compared files, from the
// command line, the prompts or derived from the first name, each proved to
// open for reading.
#pragma once

#include <string_view>

#include "platform/bounded_text.hpp"
#include "platform/text_reader.hpp"

extern NameText FileName1;
extern NameText FileName2;
// The sequential readers of the main pass, opened by RewindInputs.
extern TextReader Input1;
extern TextReader Input2;
// Each input is opened once, when its name is proved, and every reader of
// the run (the main pass and every window load) reads it through this
// descriptor, by position: renaming, replacing or deleting the file by its
// name meanwhile changes nothing.
extern InputFile Source1;
extern InputFile Source2;

// Settles FileName1 and FileName2 and opens Source1 and Source2; ends the
// run with exit code 254 when a file cannot be found. Standard output that
// is one of the inputs ends the run before anything is read: the listing
// would be read back as it is written.
void OpenInputs();
// Opens Input1 and Input2 at their first line.
void RewindInputs();
// Closes Input1, Input2 and both sources.
void CloseInputs();
// Opens Source1 and Source2 on the names already set, for steps run
// without OpenInputs; false when one does not open.
bool OpenSources();

// A step of OpenInputs, exposed for its tests: the second name derived from
// the first: the name up to the first "." of its last component (all of it
// when there is none; dots that begin the component do not count), ".", and
// the extension taken from the `kolvanti` value `environment` ("bak" when it
// gives none).
NameText DeriveSecondName(std::string_view first_name, std::string_view environment);
