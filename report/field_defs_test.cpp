/*
 * Runs tables of texts through the two parsing steps of the field dialog and checks both the
 * verdict and the values left behind. Every output number starts at -99, which no row expects, so
 * a row also fails when the function returns without storing anything.
 */
#include "report/field_defs.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ConvertFieldNumber, NumberRules) {
  struct Case {
    const char* text;
    bool ok;
    std::int32_t value;
  };
  // The lowest 32-bit value is spelled as a subtraction because 2147483648 on its own does not fit
  // an int.
  const Case cases[] = {
      {"12", true, 12},          {"   12", true, 12},       {"+7", true, 7},
      {"-3", true, -3},          {"007", true, 7},         {"$1F", true, 31},
      {"$1f", true, 31},         {"-$10", true, -16},      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"", false, 0},            {"   ", false, 0},        {"12 ", false, 0},
      {"1a", false, 0},          {"+", false, 0},          {"$", false, 0},
      {"$G", false, 0},          {"+ 5", false, 0},        {"\t5", false, 0},
      {"1,2", false, 0},         {"2147483648", false, 0}, {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    std::int32_t value = -99;
    EXPECT_EQ(ConvertFieldNumber(c.text, value), c.ok) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(ParseFieldDefinition, SplitsAtCommasAndRefusesWhatDoesNotFit) {
  struct Case {
    const char* line;
    bool valid;
    const char* name;
    std::int32_t start;
    std::int32_t width;
  };
  // Start and width are both converted before either is judged, so refused rows have values too:
  // "amount,12 ,5" fails on the blank after 12 and gives start 0, yet width is 5. In "a,1,2,3" the
  // width text is "2,3", which fails at the comma and gives 0.
  const Case cases[] = {
      {"amount, 12, 5", true, "amount", 12, 5},
      {" amount ,12,5", true, " amount ", 12, 5},
      {"code,1,0", true, "code", 1, 0},
      {"x,$1F,+2", true, "x", 31, 2},
      {",1,1", true, "", 1, 1},
      {"edge,32767,32767", true, "edge", 32767, 32767},
      {"amount,12 ,5", false, "amount", 0, 5},
      {"code,0,5", false, "code", 0, 5},
      {"code,-3,5", false, "code", -3, 5},
      {"code,3,-1", false, "code", 3, -1},
      {"a,1,2,3", false, "a", 1, 0},
      {"a,5", false, "a", 0, 5},
      {"noComma", false, "", 0, 0},
      {"x,32768,1", false, "x", 32768, 1},
      {"x,1,40000", false, "x", 1, 40000},
  };
  for (const Case& c : cases) {
    Text40 name;
    std::int32_t start = -99, width = -99;
    EXPECT_EQ(ParseFieldDefinition(c.line, name, start, width), c.valid) << c.line;
    EXPECT_EQ(name.View(), c.name) << c.line;
    EXPECT_EQ(start, c.start) << c.line;
    EXPECT_EQ(width, c.width) << c.line;
  }
}

}  // namespace
