#include "listing/listing_row.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "listing/listing_destination.hpp"
#include "platform/console.hpp"
#include "platform/text_reader.hpp"
#include "tests/support/memory_file.hpp"

namespace {

// A line of printable ASCII of `length` bytes, different for each `seed`.
std::string AsciiLine(std::size_t length, int seed) {
  std::string line;
  for (std::size_t i = 0; i < length; ++i)
    line += static_cast<char>(' ' + (seed * 7 + static_cast<int>(i)) % 95);
  return line;
}

// The changed-pair displays of `pairs` line pairs as a screen channel of
// `kind` receives them at `width` columns: each a divider line held on the
// row, then the pair's rows set in place, 64 bytes a step where `wide`.
// With `flush_each`, the channel writes after every pair, so that no write
// ever leaves part of a pair's rows behind for the next.
std::string PairRowBytes(OutputChannel::Kind kind, std::int64_t width,
                         bool wide, bool flush_each) {
  MemoryFile screen;
  Screen().Attach(screen.Duplicate(), kind, "pairs");
  ToFile = ToPrinter = false;
  UseWideMasks = wide;
  SetListingWidth(width);
  const auto columns = static_cast<std::size_t>(Geometry.chunk_columns);
  // Lengths about every chunk boundary and the 64-byte steps, up to the
  // 255 kept characters.
  const std::size_t lengths[] = {0,  1,   29,  30,  31,  63,  64,
                                 65, 127, 128, 129, 190, 254, 255};
  for (int pair = 0; pair < 3000; ++pair) {
    // In bounded texts, as the listing has them: the rows may read past a
    // text's end.
    Text255 line1(AsciiLine(lengths[pair % 14], pair));
    Text255 line2(AsciiLine(lengths[(pair / 14 + pair) % 14], pair + 1));
    char number1[8];
    char number2[8];
    std::snprintf(number1, sizeof number1, "%5d", pair % 100000);
    std::snprintf(number2, sizeof number2, "%5d", (pair * 3) % 100000);
    auto rows = static_cast<std::int64_t>(
        std::max(line1.Length(), line2.Length()) / columns + 1);
    WriteDividerLine();
    bool numbered = pair % 5 != 0;
    Row().WriteAsciiPairRows(numbered ? number1 : "", line1.View(),
                             numbered ? number2 : "", line2.View(), rows, columns);
    if (flush_each)
      Screen().Flush();
  }
  Screen().Close();
  UseWideMasks = true;
  SetListingWidth(kStandardWidth);
  return screen.Contents();
}

// Where two long listings first differ, for a readable failure.
std::string FirstDifference(const std::string &a, const std::string &b) {
  auto at = static_cast<std::size_t>(
      std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()),
                    b.begin())
          .first -
      a.begin());
  if (at == a.size() && at == b.size())
    return "none";
  return "byte " + std::to_string(at) + " of " + std::to_string(a.size()) +
         " and " + std::to_string(b.size());
}

// Pair rows set in place by masked copies are the bytes of the plain
// copies, at every width and in every channel form, and a write that takes
// a whole buffer carries the rest of the rows over intact.
TEST(WriteAsciiPairRows, MaskedCopiesAndWholeWritesKeepTheBytes) {
  for (auto kind : {OutputChannel::Kind::kScreen, OutputChannel::Kind::kFile,
                    OutputChannel::Kind::kUnicodeFile}) {
    for (std::int64_t width : {80, 132, 400}) {
      SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) +
                   " width " + std::to_string(width));
      std::string plain = PairRowBytes(kind, width, false, true);
      // More than one buffer's worth, so that whole writes carry rows over.
      ASSERT_GT(plain.size(), std::size_t{600000});
      EXPECT_EQ(FirstDifference(PairRowBytes(kind, width, false, false), plain),
                "none");
      EXPECT_EQ(FirstDifference(PairRowBytes(kind, width, true, false), plain),
                "none");
    }
  }
}

// The layout itself at 80 columns: the number fields, the chunks of 30, the
// divider on column 40, a second row with blanks for numbers.
TEST(WriteAsciiPairRows, SetsTheStandardLayout) {
  MemoryFile screen;
  Screen().Attach(screen.Duplicate(), OutputChannel::Kind::kFile, "pairs");
  ToFile = ToPrinter = false;
  SetListingWidth(kStandardWidth);
  Text255 left(std::string(31, 'a'));
  Text255 right("right");
  Row().WriteAsciiPairRows("    7", left.View(), "   12", right.View(), 2, 30);
  Screen().Close();
  std::string row1 = "    7 " + std::string(30, 'a') + "   \xB3   12 right\r\n";
  std::string row2 = "      a" + std::string(32, ' ') + "\xB3      \r\n";
  EXPECT_EQ(screen.Contents(), row1 + row2);
}

} // namespace
