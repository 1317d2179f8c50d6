/*
 * Gives access to the program's arguments and environment variables, and tells whether the locale
 * uses UTF-8. Argument and ArgumentCount read what SetArguments stored.
 */
#include "platform/environment.hpp"

#include <langinfo.h>
#include <locale.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_argc = 0;
char** g_argv = nullptr;

std::string CapitalName(std::string_view name) {
  // Names are cut to 31 characters before the lookup.
  std::string capital(name.substr(0, 31));
  for (char& c : capital) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return capital;
}

}  // namespace

void SetArguments(int argc, char** argv) {
  g_argc = argc;
  g_argv = argv;
}

int ArgumentCount() {
  return g_argc > 0 ? g_argc - 1 : 0;
}

std::string_view Argument(int i) {
  // Index 0, the program name, is refused like one past the end.
  if (i < 1 || i >= g_argc) return {};
  return g_argv[i];
}

Text255 LookUpEnvironment(std::string_view name) {
  const char* value = std::getenv(CapitalName(name).c_str());
  return Text255(value ? std::string_view(value) : std::string_view());
}

std::string_view SettingValue(std::string_view name) {
  const char* value = std::getenv(CapitalName(name).c_str());
  // The view points into the environment itself, uncut, so changing the variable may invalidate
  // it.
  return value ? std::string_view(value) : std::string_view();
}

bool LocaleIsUtf8() {
  if (::setlocale(LC_CTYPE, "") == nullptr) return false;
  const char* codeset = ::nl_langinfo(CODESET);
  // Compared before the locale is set back, which may overwrite the `codeset` string.
  bool utf8 = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  ::setlocale(LC_CTYPE, "C");
  return utf8;
}
