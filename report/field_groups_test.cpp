#include "report/field_groups.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "report/field_defs.hpp"

namespace {

// Random texts over a few bytes, so that names occur often, inside each
// other, more than once in a window and under several fields.
std::string RandomText(std::mt19937& random, std::size_t max_length) {
  static const char kBytes[] = {'a', 'b', ' ', '\xC4'};
  std::string text(std::uniform_int_distribution<std::size_t>(0, max_length)(random), ' ');
  for (char& c : text) c = kBytes[std::uniform_int_distribution<int>(0, 3)(random)];
  return text;
}

// The plain rule: every field whose non-empty name occurs in columns 18 to
// 31 of the line.
std::vector<std::int32_t> ModelFields(const std::vector<FieldDef>& records, const std::string& line) {
  std::string window = line.size() < 18 ? "" : line.substr(17, 14);
  std::vector<std::int32_t> fields;
  for (std::size_t i = 0; i + 1 < records.size(); ++i) {
    std::string_view name = records[i].Name();
    if (!name.empty() && window.find(name) != std::string::npos) fields.push_back(static_cast<std::int32_t>(i));
  }
  return fields;
}

TEST(FieldsInWindow, AgreesWithTestingEveryFieldAgainstEveryLine) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 random(seed);
    // Names of 0 to 16 bytes (longer than the window included); the last
    // record closes the list.
    std::vector<FieldDef> records(std::uniform_int_distribution<int>(1, 40)(random) + 1);
    for (std::size_t i = 0; i < records.size(); ++i) {
      records[i] = FieldDef{};
      if (i + 1 < records.size()) records[i].SetName(RandomText(random, 16));
      records[i].Next = i + 1 < records.size() ? &records[i + 1] : nullptr;
    }
    FieldList = records.data();
    BuildNameTable();
    EXPECT_EQ(FieldNames.field_count, static_cast<std::int32_t>(records.size() - 1));
    std::vector<std::int32_t> fields;
    for (int n = 0; n < 500; ++n) {
      std::string line = RandomText(random, 40);
      FieldsInWindow(NameWindow(line), fields);
      ASSERT_EQ(fields, ModelFields(records, line)) << "seed " << seed << ", line \"" << line << "\"";
    }
  }
  FieldList = nullptr;
}

}  // namespace
