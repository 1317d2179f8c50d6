#include "platform/text_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/memory_file.hpp"

namespace {

// Reads the whole file as the comparison does: a line, then the end test.
std::vector<std::string> ReadAllLines(const std::string& bytes, std::size_t capacity = 255) {
  MemoryFile file(bytes);
  TextReader reader;
  EXPECT_TRUE(reader.Open(file.Name()));
  std::vector<std::string> lines;
  std::string line(capacity, '\0');
  do {
    line.resize(reader.ReadLine(line.data(), capacity));
    lines.push_back(line);
    line.resize(capacity);
  } while (!reader.AtEnd());
  return lines;
}

// The same, each line read whole.
std::vector<std::string> ReadAllWholeLines(const std::string& bytes) {
  MemoryFile file(bytes);
  TextReader reader;
  EXPECT_TRUE(reader.Open(file.Name()));
  std::vector<std::string> lines;
  std::string line;
  do {
    reader.ReadWholeLine(line);
    lines.push_back(line);
  } while (!reader.AtEnd());
  return lines;
}

using Lines = std::vector<std::string>;

TEST(TextReader, LineEndsAndTheEndOfTheText) {
  struct Case {
    const char* what;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"lone LF", "a\nb\n", {"a", "b"}},
      {"mixed", "a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"no line end at the end", "a\nlast", {"a", "last"}},
      {"empty file is one empty line", "", {""}},
      {"only a line end", "\n", {""}},
      {"empty line inside", "a\n\nb\n", {"a", "", "b"}},
      // A Ctrl-Z ends the text only as the end-of-file mark: nothing but
      // further Ctrl-Z bytes after it.
      {"Ctrl-Z mid-line is a character", std::string("ab\x1A" "cd\nef\n"), {"ab\x1A" "cd", "ef"}},
      {"Ctrl-Z at a line start is a character", std::string("a\n\x1A" "b\n"), {"a", "\x1A" "b"}},
      {"Ctrl-Z at the end marks the end", std::string("a\nb\x1A"), {"a", "b"}},
      {"a run of Ctrl-Z at the end", std::string("a\nb\n\x1A\x1A\x1A"), {"a", "b"}},
      {"Ctrl-Z first, the end mark", std::string("\x1A"), {""}},
      {"Ctrl-Z before a last line end", std::string("a\x1A\n"), {"a\x1A"}},
      {"NUL bytes are characters", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReadAllLines(c.bytes), c.lines) << c.what;
    EXPECT_EQ(ReadAllWholeLines(c.bytes), c.lines) << c.what << ", read whole";
  }
}

TEST(TextReader, LongLinesKeepTheirStartAndSkipTheRest) {
  std::string long_line(300, 'x');
  long_line[0] = 'S';
  EXPECT_EQ(ReadAllLines(long_line + "\r\nnext\n", 255), (Lines{"S" + std::string(254, 'x'), "next"}));
  EXPECT_EQ(ReadAllLines(std::string(10, 'y') + "\rz", 4), (Lines{"yyyy", "z"}));
}

TEST(TextReader, ALineLongerThanTheBufferIsSkippedWhole) {
  // Larger than the reader's block, with the CR LF split across blocks.
  std::string huge(std::size_t{1} << 19, 'h');
  huge[(std::size_t{1} << 18) - 1] = 'h';
  std::string bytes = "first\n" + huge + "\r\nafter\n";
  EXPECT_EQ(ReadAllLines(bytes, 80), (Lines{"first", std::string(80, 'h'), "after"}));
  std::string split = std::string((std::size_t{1} << 18) - 1, 'q') + "\r\nafter";
  EXPECT_EQ(ReadAllLines(split, 3), (Lines{"qqq", "aft"}));
}

TEST(TextReader, AWholeLineReadKeepsALineLongerThanTheBuffer) {
  // The CR LF split across blocks, and a line that spans three blocks.
  std::string split = std::string((std::size_t{1} << 18) - 1, 'q');
  std::string huge = std::string(std::size_t{1} << 19, 'h') + "end";
  EXPECT_EQ(ReadAllWholeLines(split + "\r\n" + huge + "\nafter"), (Lines{split, huge, "after"}));
}

TEST(TextReader, AReadAtTheEndGivesTheEmptyText) {
  MemoryFile file("only\n");
  TextReader reader;
  ASSERT_TRUE(reader.Open(file.Name()));
  Text255 line;
  reader.ReadLine(line);
  EXPECT_EQ(line.View(), "only");
  EXPECT_TRUE(reader.AtEnd());
  reader.ReadLine(line);
  EXPECT_EQ(line.View(), "");
}

TEST(TextReader, OffsetsLetAnotherReaderStartAtAnyLine) {
  std::string bytes = "one\r\ntwo\rthree\nfour";
  MemoryFile file(bytes);
  TextReader reader;
  ASSERT_TRUE(reader.Open(file.Name()));
  std::vector<std::uint64_t> starts;
  Text255 line;
  while (!reader.AtEnd()) {
    starts.push_back(reader.Offset());
    reader.ReadLine(line);
  }
  EXPECT_EQ(starts, (std::vector<std::uint64_t>{0, 5, 9, 15}));
  EXPECT_EQ(reader.Offset(), bytes.size());

  TextReader later;
  ASSERT_TRUE(later.Open(file.Name()));
  later.SeekTo(9);
  later.ReadLine(line);
  EXPECT_EQ(line.View(), "three");
}

// Two readers of one input that share their buffers read what each would
// read alone, whichever of them is ahead and however far, and whichever
// reads in the other's buffer when that one fills again: a window reader
// runs ahead, and after a fresh load from the current line falls behind.
// Readers that share buffers, with and without reading ahead on the
// reading thread, read the file as it is, the one behind also when it
// passes many blocks in bulk and then reads line by line again.
class SharingReaders : public testing::TestWithParam<bool> {};

// A digest of every byte of a line, never 0.
std::uint64_t TestDigest(std::string_view line) {
  std::uint64_t h = 1469598103934665603ULL;
  for (char c : line) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h | 1;
}

TEST_P(SharingReaders, ReadTheFileAsItIs) {
  std::mt19937 random(7);
  std::string bytes;
  Lines expected;
  for (int i = 0; i < 30000; ++i) {
    expected.push_back(std::string(random() % 40, static_cast<char>('a' + i % 26)) + std::to_string(i));
    bytes += expected.back() + (i % 3 == 0 ? "\r\n" : "\n");
  }
  MemoryFile file(bytes);
  InputFile source = OpenInputFile(file.Name());
  TextReader ahead, behind;
  ahead.Open(SharedInputFile(source), file.Name());
  behind.Open(SharedInputFile(source), file.Name());
  ShareBuffers(ahead, behind);
  ahead.IndexLineEnds();
  if (GetParam()) {
    // Reading ahead, the one ahead has its lines digested: each line given
    // a digest must get its own.
    ahead.ReadAheadOfNeed();
    ahead.DigestLinesAhead(&TestDigest);
    behind.IndexBlocksReadAhead();
    behind.ReadAheadOfNeed();
  }
  std::size_t digested = 0;
  std::size_t a = 0, b = 0;
  std::size_t lead = 100;
  bool passing_in_bulk = false;
  std::string line;
  while (b < expected.size()) {
    // The lead (a few lines to several buffers) changes now and then, and
    // now and then the one ahead starts again from where the other is.
    if (random() % 2000 == 0) lead = 1 + random() % 6000;
    if (a < expected.size() && (a <= b || (a - b < lead && random() % 2 == 0))) {
      // The one ahead reads as a window does, runs of lines at once.
      std::size_t run = ahead.ReadBufferedLines(1 + random() % 50, [&](std::string_view text, std::uint64_t digest) {
        if (a == expected.size()) return false;
        EXPECT_EQ(text, expected[a]) << "ahead, line " << a;
        if (digest != 0) {
          EXPECT_EQ(digest, TestDigest(expected[a])) << "ahead, line " << a;
          ++digested;
        }
        ++a;
        return true;
      });
      if (run == 0) {
        ahead.ReadWholeLine(line);
        ASSERT_EQ(line, expected[a]) << "ahead, line " << a;
        ++a;
      }
    } else if (passing_in_bulk) {
      // Or it passes the whole lines it holds at once, as over equal
      // stretches, for long enough that its blocks come without an index.
      std::string_view held = behind.Buffered();
      std::size_t n = 0;
      while (b < expected.size()) {
        std::size_t size = expected[b].size() + (b % 3 == 0 ? 2 : 1);
        if (n + size >= held.size()) break;
        n += size;
        ++b;
      }
      behind.Consume(n);
      if (n == 0 || random() % 16 == 0) passing_in_bulk = false;
    } else {
      // The one behind reads as the sequential reader does: line by line,
      // a long line whole.
      if (random() % 1000 == 0) passing_in_bulk = true;
      if (random() % 2 == 0) {
        char text[255];
        line.assign(text, behind.ReadLine(text, sizeof text));
      } else {
        behind.ReadWholeLine(line);
      }
      ASSERT_EQ(line, expected[b]) << "behind, line " << b;
      ++b;
    }
    if (random() % 5000 == 0) {
      ahead.SeekTo(behind.Offset());
      a = b;
    }
  }
  // Most of the blocks the one ahead reads it reads ahead.
  if (GetParam() && ReadAhead::Pays()) {
    EXPECT_GT(digested, expected.size() / 4);
  }
  CloseInputFile(source);
}

INSTANTIATE_TEST_SUITE_P(TextReader, SharingReaders, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ReadingAhead" : "Plain";
                         });

// A reader that indexes its line ends, read in every way it offers (runs
// of buffered lines, some refused, single lines, whole lines, seeks back to
// a line it passed), reading ahead or not, gives the lines and offsets of a
// plain reader: line ends of every kind at every position of the index's
// stretches and of the buffer, lines longer than a stretch or than the
// buffer.
// Puts back the 64-byte steps when a test that turned them off ends.
struct WideMasksGuard {
  ~WideMasksGuard() { UseWideMasks = true; }
};

TEST(TextReader, IndexedLineEndsGiveTheLinesOfAPlainReader) {
  std::mt19937 random(11);
  const std::string pieces[] = {"\r\n", "\r", "\n", "a", "bcdefgh", std::string(61, 'x'),
                                std::string(1500, 'y'), "\x1A"};
  WideMasksGuard guard;
  for (int round = 0; round < 40; ++round) {
    UseWideMasks = round % 5 != 0;
    std::string bytes;
    std::size_t target = round < 10 ? 200 * static_cast<std::size_t>(round) : 1 + random() % 300000;
    // Some rounds hold LFs only, or meet their first CR late, so that the
    // reader's LF-only way of taking lines is checked up to the CR.
    std::size_t first_cr_at = round % 4 == 1 ? target : round % 4 == 2 ? target * 3 / 4 : 0;
    while (bytes.size() < target) {
      if (bytes.size() < first_cr_at) {
        bytes += pieces[2 + random() % 5];
      } else {
        bytes += pieces[random() % (round % 4 == 0 ? std::size(pieces) : 5)];
      }
    }
    Lines expected = ReadAllWholeLines(bytes);
    std::vector<std::uint64_t> starts;
    {
      MemoryFile plain_file(bytes);
      TextReader plain;
      ASSERT_TRUE(plain.Open(plain_file.Name()));
      std::string line;
      do {
        starts.push_back(plain.Offset());
        plain.ReadWholeLine(line);
      } while (!plain.AtEnd());
    }
    MemoryFile file(bytes);
    TextReader reader;
    ASSERT_TRUE(reader.Open(file.Name()));
    reader.IndexLineEnds();
    // Half the rounds read ahead, the index of each block made with it.
    if (round % 2 == 1) reader.ReadAheadOfNeed();
    std::size_t n = 0;
    std::string line;
    while (n < expected.size()) {
      ASSERT_EQ(reader.Offset(), starts[n]) << "round " << round << " line " << n;
      unsigned how = random() % 8;
      if (how < 4) {
        std::size_t refuse_after = random() % 50;
        std::size_t taken = reader.ReadBufferedLines(random() % 60, [&](std::string_view text) {
          if (refuse_after-- == 0) return false;
          EXPECT_EQ(std::string(text), expected[n]) << "round " << round << " line " << n;
          ++n;
          return true;
        });
        if (taken > 0) {
          ASSERT_FALSE(reader.AtEnd());
        }
        continue;
      }
      std::string_view text;
      std::size_t next = 0;
      if (how < 6 && reader.PeekBufferedLine(text, next)) {
        ASSERT_EQ(std::string(text), expected[n]) << "round " << round << " line " << n;
        reader.Consume(next);
      } else {
        reader.ReadWholeLine(line);
        ASSERT_EQ(line, expected[n]) << "round " << round << " line " << n;
      }
      ++n;
      if (random() % 50 == 0) {
        n -= std::min<std::size_t>(n, random() % 4);
        reader.SeekTo(starts[n]);
      }
    }
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(ReadLinesTogether, GivesWhatTwoReadersGiveLineByLine) {
  const std::size_t block = TextReader::FillSize();
  const std::string longer(block * 2 + 123, 'q');
  // A line that fills a block but for its CR, whose LF comes in the next.
  const std::string to_cr(block - 1, 'c');
  struct Case {
    std::string a, b;
  };
  const Case cases[] = {
      {longer + "\nnext\n", longer + "\nnext\n"},
      {longer + "1\nnext\n", longer + "2\nnext\n"},
      {"x" + longer + "\n", "y" + longer + "\n"},
      {longer + "\n", longer + "q\n"},
      {longer + "q\n", longer + "\n"},
      {longer, longer + "\nmore"},
      {longer + "\x1A\x1A", longer},
      {to_cr + "\r\nnext\n", to_cr + "\nnext\n"},
      {to_cr + "\r\nnext\n", to_cr + "\rnext\n"},
      {to_cr + "\r", to_cr + "\r\n"},
      {to_cr + "\rnext", to_cr + "\rnexu"},
      {"short\nnext\n", "short\r\nnext\n"},
      {"short\n", "shorter\n"},
  };
  for (bool ahead : {false, true}) {
    int n = 0;
    for (const Case& c : cases) {
      std::string context = "case " + std::to_string(n++) + (ahead ? " read ahead" : "");
      Lines lines_a = ReadAllWholeLines(c.a);
      Lines lines_b = ReadAllWholeLines(c.b);
      MemoryFile file_a(c.a);
      MemoryFile file_b(c.b);
      TextReader a;
      TextReader b;
      ASSERT_TRUE(a.Open(file_a.Name()));
      ASSERT_TRUE(b.Open(file_b.Name()));
      if (ahead) {
        a.ReadAheadOfNeed();
        b.ReadAheadOfNeed();
      }
      char text_a[255];
      char text_b[255];
      std::size_t kept_a = 0;
      std::size_t kept_b = 0;
      bool same = ReadLinesTogether(a, text_a, kept_a, b, text_b, kept_b, sizeof text_a);
      EXPECT_EQ(same, lines_a[0] == lines_b[0]) << context;
      EXPECT_EQ(std::string(text_a, kept_a), lines_a[0].substr(0, 255)) << context;
      EXPECT_EQ(std::string(text_b, kept_b), lines_b[0].substr(0, 255)) << context;
      EXPECT_EQ(a.LastLineLength(), lines_a[0].size()) << context;
      EXPECT_EQ(b.LastLineLength(), lines_b[0].size()) << context;
      // Both readers go on at their second line.
      std::string line;
      for (auto [reader, lines] : {std::pair{&a, &lines_a}, std::pair{&b, &lines_b}}) {
        EXPECT_EQ(reader->AtEnd(), lines->size() == 1) << context;
        if (lines->size() == 1) continue;
        reader->ReadWholeLine(line);
        EXPECT_EQ(line, (*lines)[1]) << context;
      }
    }
  }
}

TEST(TextReader, DirectoriesAndMissingFilesDoNotOpen) {
  TextReader reader;
  EXPECT_FALSE(reader.Open("/tmp"));
  EXPECT_FALSE(reader.Open("/nonexistent/kolvanti/file"));
  EXPECT_FALSE(reader.Open(""));
}

TEST(FindLineBreak, FindsTheFirstBreakAtAnyPosition) {
  for (std::size_t at = 0; at < 40; ++at) {
    for (char c : {'\r', '\n'}) {
      std::string text(40, 'a');
      text[at] = c;
      EXPECT_EQ(FindLineBreak(text.data(), text.data() + text.size()) - text.data(),
                static_cast<std::ptrdiff_t>(at));
    }
  }
  std::string none(37, 'b');
  none[5] = '\x1A';
  EXPECT_EQ(FindLineBreak(none.data(), none.data() + none.size()), none.data() + none.size());
}

// The vector forms against byte loops, on texts of every length up to past
// the point where their lane counts are summed, CR LF split at each block
// edge included, with and without the 64-byte steps.
TEST(ByteScans, AgreeWithAByteLoop) {
  std::mt19937 random(7);
  const char bytes[] = {'a', 'a', 'a', '\r', '\n', '\x1A'};
  WideMasksGuard guard;
  for (int round = 0; round < 600; ++round) {
    UseWideMasks = round % 2 == 0;
    std::size_t size = round < 200 ? static_cast<std::size_t>(round / 2) : random() % 20000;
    // Few breaks in some rounds, so that a scan goes on for many steps.
    std::size_t kinds = round % 3 == 0 ? 6 : 4;
    std::string text;
    for (std::size_t i = 0; i < size; ++i) text += random() % 50 == 0 || round % 4 != 1 ? bytes[random() % kinds] : 'a';
    text += random() % 2 == 0 ? '\n' : 'z';  // the byte after the counted ones
    const char* begin = text.data();
    const char* end = begin + size;
    std::size_t count = 0;
    const char* first = end;
    const char* last = nullptr;
    for (const char* p = begin; p < end; ++p) {
      if (*p == '\n' || (*p == '\r' && p[1] != '\n')) ++count;
      if (*p == '\n' || *p == '\r') {
        if (first == end) first = p;
        last = p;
      }
    }
    ASSERT_EQ(CountLineEnds(begin, end), count) << "size " << size;
    ASSERT_EQ(FindLineBreak(begin, end), first) << "size " << size;
    ASSERT_EQ(FindLastLineBreak(begin, end), last) << "size " << size;
    // The same text with one byte changed shares the bytes before it.
    std::string other = text.substr(0, size);
    std::size_t changed = size == 0 ? 0 : random() % (size + size / 4 + 1);
    if (changed < size) other[changed] ^= 0x40;
    std::size_t same = std::min(changed, size);
    ASSERT_EQ(CommonPrefixLength(begin, other.data(), size), same) << "size " << size;
    ASSERT_EQ(SameBytesBeforeLineBreak(begin, other.data(), size),
              std::min(same, static_cast<std::size_t>(first - begin)))
        << "size " << size;
  }
}

}  // namespace
