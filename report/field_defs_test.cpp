#include "report/field_defs.hpp"

#include <gtest/gtest.h>

namespace {

TEST(ParseFieldDefinition, ValidAndRefusedDefinitions) {
  struct Case {
    const char* line;
    bool valid;
  };
  const Case cases[] = {
      {"amount, 12, 5", true}, {"amount,12 ,5", false}, {"code,1,0", true},
      {"code,0,5", false},     {"code,-3,5", false},    {"a,1,2,3", false},
      {"noComma", false},      {"x,$1F,+2", true},      {"x,40000,1", false},
  };
  for (const Case& c : cases) {
    Text40 name;
    std::int32_t start = 0, width = 0;
    EXPECT_EQ(ParseFieldDefinition(c.line, name, start, width), c.valid) << c.line;
  }
}

}  // namespace
