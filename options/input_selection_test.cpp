#include "options/input_selection.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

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
      {"../dir/name.txt", "", ".bak"},
      {"./x", "v", ".v"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DeriveSecondName(c.first, c.environment).View(), c.second) << c.first;
  }
}

TEST(DeriveSecondName, IsCutTo40Characters) {
  std::string first(38, 'n');
  EXPECT_EQ(DeriveSecondName(first, "ext").View(), first + ".e");
  std::string extension(50, 'e');
  EXPECT_EQ(DeriveSecondName("a.txt", extension).Length(), 40u);
}

}  // namespace
