// Replays the fuzz targets' seed corpus through their checks, so that the
// normal test run exercises them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fuzz/fuzz_checks.hpp"

namespace {

// A check returns an empty string when the input passes, else a description of the failure.
void ReplayCorpus(const char* target, std::string (*check)(std::string_view)) {
  std::filesystem::path folder = std::filesystem::path(KOLVANTI_FUZZ_CORPUS) / target;
  int inputs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps NUL and CR bytes as they are; the checks split inputs on them.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // EXPECT rather than ASSERT, so one failing input does not stop the rest.
    EXPECT_EQ(check(bytes.str()), "") << entry.path();
    ++inputs;
  }
  // Without this, an empty folder would pass with nothing checked.
  EXPECT_GT(inputs, 0) << "no seed inputs in " << folder;
}

TEST(FuzzCorpus, TextReader) {
  ReplayCorpus("text_reader", CheckTextReader);
}

TEST(FuzzCorpus, FieldDefinition) {
  ReplayCorpus("field_definition", CheckFieldDefinition);
}

TEST(FuzzCorpus, Comparison) {
  ReplayCorpus("comparison", CheckComparison);
}

TEST(FuzzCorpus, DefinitionsChain) {
  ReplayCorpus("definitions_chain", CheckDefinitionsChain);
}

}  // namespace
