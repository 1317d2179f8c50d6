// The process environment and the command line, as Kolvanti sees them.
#pragma once

#include <string_view>

#include "platform/bounded_text.hpp"

// Keeps the command line for Argument(); called once from main().
void SetArguments(int argc, char** argv);

// The number of command-line arguments after the program name.
int ArgumentCount();

// Argument i, counted from 1; an argument beyond the last reads as empty.
std::string_view Argument(int i);

// The value of a setting: the requested name is converted to capitals
// (letters a to z only) before it is looked up, so "kolvanti" finds
// KOLVANTI. At most 255 characters; an absent setting gives the empty text.
Text255 LookUpEnvironment(std::string_view name);

// The whole value of a platform setting (KOLVANTI_MEMORY, KOLVANTI_PRINTER,
// NO_COLOR), not cut; empty when the setting is absent or empty.
std::string_view SettingValue(std::string_view name);

// Whether the locale's character set (setlocale(LC_CTYPE, "") and
// nl_langinfo(CODESET)) is UTF-8. The locale is put back to "C" afterwards:
// nothing Kolvanti shows depends on it.
bool LocaleIsUtf8();
