#include "engine/line_comparison.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "tests/support/comparison_run.hpp"
#include "tests/support/memory_file.hpp"

namespace {

// The probe key a window reads line by line against the key of the same
// line held whole, which goes through the plain form of the comparison:
// in both character sets, with W, I and both, on lines of ASCII, accented
// and invalid UTF-8, blanks and tabs, longer than the key.
TEST(ReadProbeKey, GivesTheKeyOfTheLineHeldWhole) {
  RunStateGuard guard;
  const bool utf8 = TextIsUtf8();
  std::mt19937 random(31);
  const std::string pieces[] = {"a", "B", "Zz", " ", "\t", "\xC3\x89", "\xC3\xA9", "\xE2\x82\xAC",
                                "\xFF", "\xC3", "word ", std::string(90, 'Q')};
  for (int round = 0; round < 400; ++round) {
    std::string line;
    int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
    MemoryFile file(line + "\n");
    for (int mode = 1; mode < 8; ++mode) {
      SetTextIsUtf8((mode & 4) != 0);
      IgnoreBlanks = (mode & 1) != 0;
      IgnoreCase = (mode & 2) != 0;
      InputFile source = OpenInputFile(file.Name());
      TextReader reader;
      reader.Open(SharedInputFile(source), file.Name());
      char key[kProbeKeyLength];
      std::string read(key, ReadProbeKey(reader, key));
      std::string_view first = std::string_view(line).substr(0, 255);
      first = first.substr(0, KeptLength(first, line.size()));
      std::string whole = ProbeKeyOf(LineText{first, 0, line.size()}, source);
      CloseInputFile(source);
      ASSERT_EQ(read, whole) << "round " << round << " mode " << mode << " line " << line;
    }
  }
  SetTextIsUtf8(utf8);
}

}  // namespace
