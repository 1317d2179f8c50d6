// The character filters every writer of the listing and the report uses.
#pragma once

#include "platform/bounded_text.hpp"

// The text cut to 40 characters, with A to Z folded to a to z; every other
// byte, accented capitals included, is kept.
Text40 LowerCase(std::string_view text);

// Every byte below 32 becomes a blank; the length stays the same.
Text255 MaskControls(std::string_view text);

// With option A, the box-drawing bytes 0xB3 to 0xDA become "|", "-", "+"
// or "*"; without it, the text unchanged.
Text255 PlainGraphics(std::string_view text);

// Whether the text holds a byte below 32 (MaskControls would change it).
bool HasControls(std::string_view text);

// PlainGraphics of a single box-drawing character.
char PlainGraphic(char c);

// The substitution itself, whatever the options (for tests and callers that
// decide on option A themselves).
char PlainGraphicsChar(char c);
