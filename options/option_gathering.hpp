// Option gathering: the option letters from the setting `kolvanti`, the
// first command-line argument or the usage screen, and the settings derived
// from them.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/bounded_text.hpp"

// All option text, folded to lower case; at most 40 characters. An option is
// on when its letter occurs anywhere in it.
extern Text80 OptionLetters;
// The file names given on the command line; empty when not given.
extern NameText ArgName1;
extern NameText ArgName2;

extern bool NoHighlight;           // option H
// Option A: frames and rules in plain ASCII. Set with the option letters,
// so that writers of frames need not look the letter up at every line.
extern bool PlainFrames;
// Options W and I: lines (and field values) are compared with blanks and
// tabs set aside, and with the case of letters set aside.
extern bool IgnoreBlanks;
extern bool IgnoreCase;
extern std::uint8_t SearchFactor;  // look-ahead multiplier: 5, 15 or 25

// --help or --version as the whole first argument: writes the help text or
// the version line to standard output and ends the run with exit code 0.
// Called first, before any setting is read.
void AnswerHelpOrVersion();

// Fills OptionLetters, ArgName1 and ArgName2, and PlainFrames; ends the run
// with exit code 255 when the options hold "q".
void GatherOptions();
void SetHighlighting();
void SetSearchFactor();
// IgnoreBlanks and IgnoreCase from options W and I.
void SetComparisonOptions();

// The text cut to 40 characters, with A to Z folded to a to z; every other
// byte, accented capitals included, is kept. Option text and the keywords
// of the field dialog are compared in this form.
Text40 LowerCase(std::string_view text);

// Whether the lower-case `letter` occurs in OptionLetters.
bool HasOption(char letter);

// Whether a first argument is the options word: it begins with "-", or it
// begins with "/", has no further "/" and names nothing that exists (so
// that /fct is options while /etc/hosts, /dev/fd/63 and /srv are names).
bool IsOptionsWord(std::string_view argument);

// A step of GatherOptions, exposed for its tests: the option text of a
// `kolvanti` value, what follows its first "/" or "-".
std::string_view EnvironmentOptionText(std::string_view value);
