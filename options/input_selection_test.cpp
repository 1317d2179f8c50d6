/*
 * Checks how the second file name is derived from the first and the environment value, without
 * opening any file.
 */
#include "options/input_selection.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// The extension ends at the first "/" or "-": "prn-x/y" is cut to "prn-x", then to "prn". In "-c"
// and "/c" nothing stands before the separator, so "bak" is used.
TEST(DeriveSecondName, TakesTheBaseAndTheEnvironmentsExtension) {
  struct Case {
    const char* first;
    const char* environment;
    const char* second;
  };
  const Case cases[] = {
      {"report.txt", "", "report.bak"},
      {"report", "", "report.bak"},
      {"report.txt", "old/AT", "report.old"},
      {"report.txt", "-c", "report.bak"},
      {"report.txt", "/c", "report.bak"},
      {"report.txt", "prn-x/y", "report.prn"},
      {"a.b.c", "txt", "a.txt"},
      // From the last component, dots that begin it not counted.
      {"./data/report.txt", "", "./data/report.bak"},
      {"notes", "", "notes.bak"},
      {".profile", "", ".profile.bak"},
      {"../x.d/a.b.c", "", "../x.d/a.bak"},
      {"./notes.txt", "", "./notes.bak"},
      {"../dir/name.txt", "", "../dir/name.bak"},
      {"dir.d/", "", "dir.d/.bak"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveSecondName(c.first, c.environment).View(), c.second) << c.first;
  }
}

// The name is 205 characters long, and the derived one as well, so any cut below that length
// shows.
TEST(DeriveSecondName, KeepsTheWholeName) {
  std::string first = std::string(100, 'd') + "/" + std::string(100, 'n') + ".txt";
  EXPECT_EQ(DeriveSecondName(first, "").View(), first.substr(0, first.size() - 4) + ".bak");
}

}  // namespace
