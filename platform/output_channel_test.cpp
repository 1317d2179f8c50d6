/*
 * Exercises the channel from the outside: each test compares the bytes that reach a destination
 * with bytes worked out by hand or by a plain loop. Apart from the test on a disk file, the
 * channel tests go through Capture, which attaches a channel to a file in memory, runs the body,
 * closes the channel and reads back what arrived. CountedNumber is checked without a channel,
 * against DecimalText. Nothing here calls SetTextIsUtf8, and the expected screen form of a name is
 * that of code page 437.
 */
#include "platform/output_channel.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/memory_file.hpp"

namespace {

// Writes through a channel of `kind` into a file in memory and returns the
// bytes.
template <typename Body>
std::string Capture(OutputChannel::Kind kind, Body body) {
  MemoryFile file;
  OutputChannel channel;
  channel.Attach(file.Duplicate(), kind, "test");
  body(channel);
  // The channel buffers, so the bytes are read back only after Close has flushed them. Attach
  // takes over the descriptor it is given, hence the duplicate.
  channel.Close();
  return file.Contents();
}

TEST(OutputChannel, TheScreenShowsCodePage437AsUtf8AndEndsLinesWithLf) {
  std::string out = Capture(OutputChannel::Kind::kScreen, [](OutputChannel& c) {
    // A hex escape runs on as long as hex digits follow; z is none, so it ends \xC4 where an a or
    // a digit would become part of it.
    c.Write("a\xB3\xC4z\x7F\xFF");
    c.WriteLineEnd();
  });
  EXPECT_EQ(out, "a\u2502\u2500z\u2302\u00A0\n");
}

TEST(OutputChannel, EveryByteFrom0x7FUpIsAGlyphWhereverItStands) {
  const std::pair<char, std::string> glyphs[] = {
      {'\x7F', "\u2302"}, {'\x80', "\u00C7"}, {'\xB3', "\u2502"}, {'\xFF', "\u00A0"}};
  for (std::size_t at = 0; at < 20; ++at) {
    for (const auto& [byte, glyph] : glyphs) {
      std::string text(20, 'a');
      text[at] = byte;
      std::string out = Capture(OutputChannel::Kind::kScreen, [&](OutputChannel& c) { c.Write(text); });
      EXPECT_EQ(out, std::string(at, 'a') + glyph + std::string(19 - at, 'a'));
    }
  }
}

TEST(OutputChannel, FilesGetRawBytesAndCrLf) {
  std::string out = Capture(OutputChannel::Kind::kFile, [](OutputChannel& c) {
    c.Write("a\xB3\xC4");
    c.WriteLineEnd();
  });
  EXPECT_EQ(out, "a\xB3\xC4\r\n");
}

TEST(OutputChannel, ANameShowsItsControlCharactersAsQuestionMarksOnTheScreenOnly) {
  // In code page 437 the byte 0x80 is a letter, not a control character, so it keeps its glyph. Of
  // the sequence \x1B[2J only the escape byte is replaced; the rest stays as harmless plain text.
  const std::string name = std::string("\x01\x1F \x7E\x7F\x80\x1B[2J\t\r\n", 13);
  auto write_name = [&](OutputChannel& c) { c.WriteName(name); };
  EXPECT_EQ(Capture(OutputChannel::Kind::kScreen, write_name), "?? ~?\u00C7?[2J???");
  EXPECT_EQ(Capture(OutputChannel::Kind::kFile, write_name), name);
}

TEST(OutputChannel, ColoursAreSentOnlyBeforeVisibleText) {
  std::string out = Capture(OutputChannel::Kind::kScreen, [](OutputChannel& c) {
    c.SetWantedColors("<red>");
    // No colour has been sent yet, so this line end goes out bare and red, replaced before any
    // visible text, never appears.
    c.WriteLineEnd();
    c.SetWantedColors("<blue>");
    c.Write("x");
    c.Write("y");
    c.SetWantedColors("<blue>");
    c.Write("z");
  });
  EXPECT_EQ(out, "\n<blue>xyz");
}

TEST(OutputChannel, RightJustification) {
  std::string out = Capture(OutputChannel::Kind::kFile, [](OutputChannel& c) {
    WriteRightJustified(c, "ab", 5);
    c.Write("|");
    WriteRightJustified(c, "abcdef", 3);
    c.Write("|");
    WriteNumberRightJustified(c, 42, 4);
    c.Write("|");
    WriteNumberRightJustified(c, 123456, 5);
    c.Write("|");
    // A negative width counts as no padding.
    WriteRightJustified(c, "x", -3);
  });
  EXPECT_EQ(out, "   ab|abcdef|  42|123456|x");
}

TEST(CountedNumber, CountingUpGivesTheDigitsFormattingDoes) {
  // Runs of numbers one after another across every kind of carry, repeats,
  // jumps both ways and the ends of the range.
  std::vector<std::int64_t> numbers;
  auto run = [&numbers](std::int64_t from, std::int64_t to) {
    // The end is tested after the push, not in the loop condition: one run ends at the largest
    // 64-bit value, where another ++n would overflow.
    for (std::int64_t n = from;; ++n) {
      numbers.push_back(n);
      if (n == to) break;
    }
  };
  run(0, 1205);
  run(99990, 100011);
  // Zero and negative numbers must not take the shortcut of raising the last digit: from -120 to
  // -119 it would give -121.
  numbers.insert(numbers.end(), {100011, 7, 6, 0, -1, 0, 1, -120, -119});
  run(9223372036854775790, 9223372036854775807);
  run(1, 12);
  // One counter serves the whole list, since its result depends on the number held before. For
  // each number the first width moves the counter on and the other widths view the same digits
  // again.
  CountedNumber counted;
  for (std::int64_t n : numbers) {
    for (std::int64_t width : {std::int64_t{0}, std::int64_t{5}, std::int64_t{6}, CountedNumber::kWidestField}) {
      std::string digits(DecimalText(n).View());
      std::string expected(static_cast<std::size_t>(std::max<std::int64_t>(
                               0, width - static_cast<std::int64_t>(digits.size()))),
                           ' ');
      ASSERT_EQ(counted.Justified(n, width), expected + digits) << n << " in " << width;
    }
  }
}

TEST(OutputChannel, ARunOfOneGlyphIsWholeWhereverTheBufferFills) {
  // Each run follows enough bytes that the buffer fills just before it or
  // inside it; the longest goes on well past the flush.
  constexpr std::size_t kBuffer = 1 << 16;
  const std::pair<char, std::string> glyphs[] = {{' ', " "}, {'\x80', "\u00C7"}, {'\xCD', "\u2550"}};
  for (auto kind : {OutputChannel::Kind::kScreen, OutputChannel::Kind::kFile}) {
    // On a screen 79 bytes of 0xCD become 237, so after kBuffer - 100 bytes the 34th glyph
    // straddles the 65536-byte mark; raw in a file the same run ends 21 bytes short of it.
    for (std::size_t before : {kBuffer - 100, kBuffer - 1}) {
      for (std::size_t count : {1, 79, 12000}) {
        for (const auto& [byte, glyph] : glyphs) {
          const std::string lead(before, 'a');
          std::string expected = lead;
          for (std::size_t i = 0; i < count; ++i) {
            expected += kind == OutputChannel::Kind::kFile ? std::string(1, byte) : glyph;
          }
          expected += "z";
          std::string out = Capture(kind, [&](OutputChannel& c) {
            c.Write(lead);
            if (byte == ' ') {
              c.WriteBlanks(count);
              c.Write("z");
            } else {
              c.Write(std::string(count, byte) + "z");
            }
          });
          EXPECT_EQ(out, expected) << before << " " << count << " " << int(byte);
        }
      }
    }
  }
}

// A listing file on the disk, written past several reserved steps: it
// holds the text and no block past it; one opened to append to keeps what
// was there.
TEST(OutputChannel, AFileOnDiskHoldsItsTextAndNoReservedBlocksPastIt) {
  const char* tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kolvanti-channel-XXXXXX";
  // mkstemp fills in the X's in place and creates the file, which lets the later open do without
  // O_CREAT.
  int fd = ::mkstemp(name.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::string text;
  // Just over 5 MiB: twenty times kFileWrite, yet well below kLongListing.
  for (int i = 0; text.size() < (std::size_t{5} << 20); ++i) text += "line " + std::to_string(i) + "\n";
  for (bool append : {false, true}) {
    SCOPED_TRACE(append);
    if (append) {
      // Mode "w" empties the file of the first pass, so only this line stands before the appended
      // text.
      std::FILE* start = std::fopen(name.c_str(), "w");
      std::fputs("before\n", start);
      std::fclose(start);
    }
    OutputChannel channel;
    channel.Attach(::open(name.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC)), OutputChannel::Kind::kFile,
                   name);
    for (std::size_t at = 0; at < text.size(); at += 1000) channel.Write(std::string_view(text).substr(at, 1000));
    // Close must come before the reading and the stat: it flushes the rest and gives back the
    // reserved blocks.
    channel.Close();
    std::ifstream in(name, std::ios::binary);
    std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == (append ? "before\n" : "") + text);
    struct stat status;
    // st_blocks counts units of 512 bytes, whatever the file system's block size.
    ASSERT_EQ(::stat(name.c_str(), &status), 0);
    // Within the file system's own rounding of the last block.
    EXPECT_LE(static_cast<std::uint64_t>(status.st_blocks) * 512,
              static_cast<std::uint64_t>(status.st_size) + (std::uint64_t{1} << 16));
  }
  ::unlink(name.c_str());
}

TEST(OutputChannel, LargeWritesPassThroughTheBuffer) {
  // A single call with more than three times kSmallWrite bytes.
  std::string big(200000, 'k');
  std::string out = Capture(OutputChannel::Kind::kFile, [&](OutputChannel& c) { c.Write(big); });
  EXPECT_EQ(out, big);
}

}  // namespace
