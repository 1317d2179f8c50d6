#include "engine/line_comparison.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "options/option_gathering.hpp"
#include "platform/output_channel.hpp"
#include "tests/support/comparison_run.hpp"
#include "tests/support/memory_file.hpp"

namespace {

// A line held as the matcher holds it: the first 255 bytes kept, the whole
// line in its input at `start`.
struct HeldLine {
  explicit HeldLine(const std::string& text, const std::string& before = "x\n")
      : file(before + text + "\n"), whole(text) {
    InputFile source;
    source.fd = file.Duplicate();
    source.shared = false;
    source.size = before.size() + text.size() + 1;
    input = source;
  }
  ~HeldLine() { CloseInputFile(input); }
  LineText Line() const {
    std::string_view kept = std::string_view(whole).substr(0, 255);
    return LineText{kept.substr(0, KeptLength(kept, whole.size())), 2, whole.size()};
  }
  MemoryFile file;
  std::string whole;
  InputFile input;
};

class Options {
 public:
  Options(const char* letters, bool utf8) : utf8_(TextIsUtf8()) {
    OptionLetters = letters;
    SetComparisonOptions();
    SetTextIsUtf8(utf8);
  }
  ~Options() { SetTextIsUtf8(utf8_); }

 private:
  RunStateGuard guard_;
  bool utf8_;
};

TEST(SameLines, WholeLinesAndWhatWAndISetAside) {
  struct Case {
    const char* what;
    const char* options;
    bool utf8;
    std::string a, b;
    bool same;
  };
  const std::string long_text(300, 'q');
  const Case cases[] = {
      {"equal short lines", "", false, "abc", "abc", true},
      {"a different byte", "", false, "abc", "abd", false},
      {"different only after byte 255", "", false, long_text + "1", long_text + "2", false},
      {"equal long lines", "", false, long_text + "1", long_text + "1", true},
      {"a longer line", "", false, long_text, long_text + " ", false},
      {"W: blanks and tabs", "/w", false, "a \tb", "ab", true},
      {"W: blanks beyond byte 255", "/w", false, long_text + " z", long_text + "z", true},
      {"W: a letter stays", "/w", false, "a b", "a c", false},
      {"I: ASCII case", "/i", false, "ABC", "abc", true},
      {"I in cp437: no case beyond ASCII", "/i", false, "\x8E", "\x84", false},
      {"I in utf-8: every letter", "/i", true, "\u00C9T\u00C9 \u03A3", "\u00E9t\u00E9 \u03C3", true},
      {"I in utf-8: a long line folded across reads", "/i", true, std::string(254, 'a') + "\u00C9X",
       std::string(254, 'A') + "\u00E9x", true},
      {"W and I", "/wi", true, "Hello  World", "helloworld", true},
  };
  for (const Case& c : cases) {
    Options options(c.options, c.utf8);
    HeldLine a(c.a), b(c.b);
    EXPECT_EQ(SameLines(a.Line(), a.input, b.Line(), b.input), c.same) << c.what;
  }
}

TEST(ProbeKeys, TheFirst80BytesOfTheComparedForm) {
  Options w("/w", false);
  HeldLine spaced(std::string(200, ' ') + std::string(100, 'k'));
  EXPECT_EQ(ProbeKeyOf(spaced.Line(), spaced.input).View(), std::string(80, 'k'));
}

TEST(KeptLength, BacksOffACharacterTheCutWouldSplit) {
  Options utf8("", true);
  std::string text = std::string(254, 'a') + "\u00E9";  // the cut falls inside the é
  EXPECT_EQ(KeptLength(std::string_view(text).substr(0, 255), text.size()), 254u);
  EXPECT_EQ(KeptLength(std::string(255, 'a'), 300), 255u);
  SetTextIsUtf8(false);
  EXPECT_EQ(KeptLength(std::string_view(text).substr(0, 255), text.size()), 255u);
}

// The probe key a window reads line by line against the key of the same
// line held whole, which goes through the plain form of the comparison:
// in both character sets, with W, I and both, on lines of ASCII, accented
// and invalid UTF-8, blanks and tabs, longer than the key; each line end
// passed whole, so that the next line reads as it is (a CR at the end of
// the text takes the piecewise way). A window line's key, made at once or
// when the line is first compared, 16, 32 or 64 bytes a step, is the same.
TEST(ReadProbeKey, GivesTheKeyOfTheLineHeldWhole) {
  RunStateGuard guard;
  const bool utf8 = TextIsUtf8();
  std::mt19937 random(31);
  const std::string pieces[] = {"a", "B", "Zz", " ", "\t", "\xC3\x89", "\xC3\xA9", "\xE2\x82\xAC",
                                "\xFF", "\xC3", "word ", std::string(90, 'Q'), std::string(100, ' ')};
  for (int round = 0; round < 440; ++round) {
    std::string line;
    if (round < 40) {
      // Lines of 58 to 77 bytes with from none to nine kept bytes before
      // the 64th, blanks up to it and kept bytes after it: the key's first
      // eight bytes span the line's first 64 and the rest.
      std::string blanks;
      for (std::size_t i = round % 10; i < 64; ++i) blanks += i % 3 == 0 ? '\t' : ' ';
      line = (std::string(static_cast<std::size_t>(round % 10), 'x') + blanks + "yZq word").substr(0, 58 + round / 2);
    } else {
      int count = static_cast<int>(random() % 40);
      for (int i = 0; i < count; ++i) line += pieces[random() % std::size(pieces)];
    }
    const char* ends[] = {"\n", "\r\n", "\r", ""};
    std::string end = ends[round % 4];
    MemoryFile file(line + end + (end.empty() || round % 8 == 2 ? "" : "next\n"));
    for (int mode = 0; mode < 24; ++mode) {
      SetTextIsUtf8((mode & 4) != 0);
      IgnoreBlanks = (mode & 1) != 0;
      IgnoreCase = (mode & 2) != 0;
      UseWideKeys = (mode & 8) == 0;
      UseWideMasks = mode < 16;
      InputFile source = OpenInputFile(file.Name());
      TextReader reader;
      reader.Open(SharedInputFile(source), file.Name());
      char key[kProbeKeyLength];
      std::string read(key, ReadProbeKey(reader, key));
      std::string_view first = std::string_view(line).substr(0, 255);
      first = first.substr(0, KeptLength(first, line.size()));
      std::string whole(ProbeKeyOf(LineText{first, 0, line.size()}, source).View());
      std::string next;
      reader.ReadWholeLine(next);
      // A window line's key, which under W may wait until it is compared.
      TextReader window_reader;
      window_reader.Open(SharedInputFile(source), file.Name());
      char text[kProbeKeyLength];
      char head[8];
      std::size_t key_length = 0;
      std::size_t stored = ReadWindowLine(window_reader, text, head, key_length);
      if ((stored & kDeferredKey) != 0) stored = MakeDeferredKey(text, stored & ~kDeferredKey);
      ASSERT_EQ(std::string(text, stored), whole) << "window line, round " << round << " mode " << mode;
      ASSERT_EQ(key_length, whole.size());
      ASSERT_EQ(std::string(head, std::min<std::size_t>(8, key_length)), whole.substr(0, 8));
      // The same in the single call a window's run of buffered lines makes
      // under W where the processor packs 64 bytes a step.
      bool deferred = false;
      char last = 0;
      std::string padded = line + std::string(128, '\n');
      if (IgnoreBlanks && PacksKeysAtOnce() &&
          CompressedWindowKey(std::string_view(padded.data(), line.size()), text, head, last, key_length,
                              deferred)) {
        stored = deferred ? MakeDeferredKey(text, line.size()) : key_length;
        ASSERT_EQ(std::string(text, stored), whole) << "one call, round " << round << " mode " << mode;
        ASSERT_EQ(key_length, whole.size());
        ASSERT_EQ(std::string(head, std::min<std::size_t>(8, key_length)), whole.substr(0, 8));
        ASSERT_EQ(last, whole.empty() ? '\0' : whole.back()) << "one call, round " << round << " mode " << mode;
      }
      // Under W a long window line's key may wait too: its length and last
      // byte then come from the bits of its kept bytes, and its first
      // kLongKeySpan bytes pack into it.
      std::size_t long_length = 0;
      if (IgnoreBlanks && !IgnoreCase && LongKeyEnds(std::string_view(padded.data(), line.size()), long_length, last)) {
        ASSERT_EQ(long_length, whole.size()) << "long line, round " << round << " mode " << mode;
        ASSERT_EQ(last, whole.back()) << "long line, round " << round << " mode " << mode;
        std::string span = line.substr(0, kLongKeySpan) + std::string(64, '\n');
        PackedKey(std::string_view(span.data(), std::min(line.size(), kLongKeySpan)), text, key_length);
        ASSERT_EQ(std::string(text, key_length), whole) << "long line, round " << round << " mode " << mode;
      }
      CloseInputFile(source);
      ASSERT_EQ(read, whole) << "round " << round << " mode " << mode << " line " << line;
      ASSERT_EQ(next, file.Contents().size() > line.size() + end.size() ? "next" : "") << "round " << round;
    }
  }
  SetTextIsUtf8(utf8);
  UseWideKeys = true;
  UseWideMasks = true;
}

}  // namespace
