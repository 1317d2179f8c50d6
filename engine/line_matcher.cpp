#include "engine/line_matcher.hpp"

#include <algorithm>
#include <cstring>

#include "engine/line_comparison.hpp"
#include "engine/line_windows.hpp"
#include "listing/context_and_one_sided.hpp"
#include "listing/side_by_side.hpp"
#include "options/input_selection.hpp"
#include "options/option_gathering.hpp"
#include "report/json_record.hpp"
#include "report/report_file.hpp"

Text255 Line1;
Text255 Line2;
Text255 PrevLine1;
Text255 PrevLine2;
std::int64_t LineNo1 = 0;
std::int64_t LineNo2 = 0;
std::uint64_t LineStart1 = 0;
std::uint64_t LineStart2 = 0;
LineSpan Line1Span;
LineSpan Line2Span;
LineSpan PrevLine1Span;
LineSpan PrevLine2Span;
std::int64_t ProbeNo1 = 0;
std::int64_t ProbeNo2 = 0;
bool FoundIn1 = false;
bool FoundIn2 = false;
std::int64_t LastShownNo = 0;
std::int64_t MismatchCount = 0;

bool UseIndexedSearch = true;
bool UseEqualStretchSkip = true;
bool UseKnownLongLines = true;
bool UseLinesReadTogether = true;

const std::string_view kStartSentinel1 = "\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0\xE0";
const std::string_view kStartSentinel2 = "\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1\xE1";

namespace {

// One file as the search sees it: its window and where the search stands.
struct SearchSide {
  LineWindow& window;
  std::int64_t& base;
  bool& at_end;
  std::int64_t& line_no;
  std::int64_t& probe_no;
  bool& found;
};

bool NeedsReload(const SearchSide& side) {
  std::int64_t k = side.probe_no - side.base + 1;
  return side.probe_no - side.base > kMaxWindowCapacity || (SlotEmpty(side.window, k) && !side.at_end);
}

// Looks ahead in one file for `sought`, the current line of the other file:
// probes the lines after the current one, up to SearchFactor times the
// length of `sought` plus one, comparing the first 80 characters.
void SearchAheadByProbing(const SearchSide& side, const Text255& sought, std::string_view key) {
  std::int64_t limit = side.line_no + static_cast<std::int64_t>(SearchFactor) *
                                          static_cast<std::int64_t>(sought.Length());
  side.found = false;
  side.probe_no = side.line_no;
  for (;;) {
    ++side.probe_no;
    if (NeedsReload(side)) ReloadWindows(false);
    std::int64_t k = side.probe_no - side.base + 1;
    if (SlotEmpty(side.window, k)) return;
    if (SlotText(side.window, k) == key) {
      side.found = true;
      return;
    }
    if (side.probe_no > limit) return;
  }
}

// The same search through the window's index: the probes between two
// possible reloads (the filled slots from the first probe on) are looked up
// at once, so the reloads happen at the same probes as above.
void SearchAheadByIndex(const SearchSide& side, const Text255& sought, std::string_view key,
                        const std::uint64_t* key_hash) {
  std::int64_t last_probe = side.line_no + static_cast<std::int64_t>(SearchFactor) *
                                               static_cast<std::int64_t>(sought.Length()) + 1;
  side.found = false;
  side.probe_no = side.line_no + 1;
  for (;;) {
    if (NeedsReload(side)) ReloadWindows(false);
    std::int64_t k = side.probe_no - side.base + 1;
    if (SlotEmpty(side.window, k)) return;
    // Every search starts after the current line, which never goes back.
    std::int64_t floor = side.line_no - side.base + 2;
    std::int64_t last_slot = last_probe - side.base + 1;
    std::int32_t slot = FirstMatchingSlot(side.window, key, static_cast<std::int32_t>(k),
                                          static_cast<std::int32_t>(std::min<std::int64_t>(last_slot, kWindowSlots)),
                                          static_cast<std::int32_t>(floor), key_hash);
    if (slot != 0) {
      side.probe_no = side.base + slot - 1;
      side.found = true;
      return;
    }
    if (last_slot <= side.window.filled) {
      side.probe_no = last_probe;
      return;
    }
    side.probe_no = side.base + side.window.filled;  // the first empty slot
  }
}

// `sought` is the other file's current line; its probe key is what the
// window lines are compared with (`key_hash`, when given, is the key's
// WindowIndex::Hash), its kept length sets the reach.
void SearchAhead(const SearchSide& side, const Text255& sought, const LineSpan& span,
                 const InputFile& source, const std::uint64_t* key_hash) {
  // Without W and I the key is the kept text's first bytes, used in place.
  ProbeKey key;
  std::string_view key_text = sought.View().substr(0, kProbeKeyLength);
  if (!KeysAreFirstBytes()) {
    key = ProbeKeyOf(LineText{sought.View(), span.start, span.length}, source);
    key_text = key.View();
  }
  if (UseIndexedSearch) {
    SearchAheadByIndex(side, sought, key_text, key_hash);
  } else {
    SearchAheadByProbing(side, sought, key_text);
  }
}

void SearchFile1ForLine2(const std::uint64_t* hash) {
  SearchAhead(SearchSide{Window1, WindowBase1, WindowAtEnd1, LineNo1, ProbeNo1, FoundIn1}, Line2,
              Line2Span, Source2, hash);
}

void SearchFile2ForLine1(const std::uint64_t* hash) {
  SearchAhead(SearchSide{Window2, WindowBase2, WindowAtEnd2, LineNo2, ProbeNo2, FoundIn2}, Line1,
              Line1Span, Source1, hash);
}

// Reads line `line_no` of `window`'s file into `line`, its first bytes
// kept, and where it lies into `span`.
void ReadLineOf(TextReader& input, Text255& line, LineSpan& span, const LineWindow& window,
                std::int64_t line_no) {
  span.start = input.Offset();
  std::uint64_t next = 0;
  std::uint64_t length = 0;
  if (UseKnownLongLines && KnownLongLine(window, line_no, span.start, next, length)) {
    line.SetLength(input.ReadKnownLine(line.Data(), Text255::kCapacity, length, next));
    span.length = length;
  } else {
    input.ReadLine(line);
    span.length = input.LastLineLength();
  }
  line.SetLength(KeptLength(line.View(), span.length));
}

// Reads the next line of a sequential reader into `line`, unless the reader
// is at its end; `line_start` follows the start of the line numbered
// `line_no` + 1, which the caller's increment makes current. At the end the
// line and its span stay those of the last line.
void ReadNextLine(TextReader& input, Text255& line, LineSpan& span, std::uint64_t& line_start,
                  std::int64_t line_no, std::int64_t& last_line_no, const LineWindow& window) {
  line_start = input.Offset();
  if (input.AtEnd()) return;
  ReadLineOf(input, line, span, window, line_no + 1);
  if (input.AtEnd()) last_line_no = line_no + 1;
}

// The current pair as the last comparison of it found it: the step after a
// mismatch compares the pair it moved on to, and the walk then needs that
// outcome again. Line numbers only grow within a run, so a pair's numbers
// name its lines.
struct ComparedPair {
  std::int64_t line1 = 0;
  std::int64_t line2 = 0;
  bool equal = false;
};
ComparedPair g_compared_pair;

bool CurrentPairEqual() {
  if (g_compared_pair.line1 == LineNo1 && g_compared_pair.line2 == LineNo2) return g_compared_pair.equal;
  return CurrentLinesEqual();
}

void ShowEqualPairIfMet() {
  g_compared_pair = ComparedPair{LineNo1, LineNo2, CurrentLinesEqual()};
  if (g_compared_pair.equal) ShowEqualPair();
}

void MismatchStep() {
  ShowContextPair();
  // The keys' hashes, where the sought lines' own windows have them, and
  // the buckets their lookups start at fetched while the searches begin.
  std::uint64_t hash1 = 0;
  std::uint64_t hash2 = 0;
  bool hashed1 = UseIndexedSearch && IndexedHash(Window1, LineNo1, hash1);
  bool hashed2 = UseIndexedSearch && IndexedHash(Window2, LineNo2, hash2);
  if (hashed2) ExpectLookup(Window1, hash2);
  if (hashed1) ExpectLookup(Window2, hash1);
  SearchFile1ForLine2(hashed2 ? &hash2 : nullptr);
  SearchFile2ForLine1(hashed1 ? &hash1 : nullptr);
  if (!FoundIn1 && !FoundIn2) {
    AcceptChangedPair();
    ShowEqualPairIfMet();
    return;
  }
  if (FoundIn1 && FoundIn2) {
    // Each weight is the distance of the find times the length of the line
    // that the outcome would show as present in one file only.
    auto w1 = static_cast<std::int32_t>((ProbeNo1 - LineNo1) * static_cast<std::int64_t>(Line1.Length()));
    auto w2 = static_cast<std::int32_t>((ProbeNo2 - LineNo2) * static_cast<std::int64_t>(Line2.Length()));
    if (w1 > w2) {
      FoundIn1 = false;
    } else {
      FoundIn2 = false;
    }
  }
  if (FoundIn2 && !FoundIn1) {
    TakeOnlyIn2();
    ShowEqualPairIfMet();
  } else if (FoundIn1 && !FoundIn2) {
    TakeOnlyIn1();
    ShowEqualPairIfMet();
  }
}

// Where a line lies in the buffered bytes.
struct BufferedLine {
  std::size_t start = 0;
  std::size_t length = 0;
};

// The end of the last line that lies, with its line end and the byte after
// it, within the first `common` bytes of `a`; 0 when there is none.
std::size_t EndOfLastWholeLine(std::string_view a, std::size_t common) {
  if (common < 2) return 0;
  const char* stop = FindLastLineBreak(a.data(), a.data() + common - 1);
  // A CR whose LF is the last common byte ends its line only after it.
  if (stop != nullptr && *stop == '\r' && stop[1] == '\n') {
    stop = FindLastLineBreak(a.data(), stop);
  }
  return stop == nullptr ? 0 : static_cast<std::size_t>(stop - a.data()) + 1;
}

// The line that ends (its line end included) at `end`.
BufferedLine LineEndingAt(std::string_view a, std::size_t end) {
  std::size_t text_end = end - 1;
  if (a[text_end] == '\n' && text_end > 0 && a[text_end - 1] == '\r') --text_end;
  const char* before = FindLastLineBreak(a.data(), a.data() + text_end);
  std::size_t start = before == nullptr ? 0 : static_cast<std::size_t>(before - a.data()) + 1;
  return BufferedLine{start, text_end - start};
}

// What SkipEqualStretch found after the current pair.
enum class Ahead {
  kSkipped,      // equal lines, passed
  kDiffers,      // nothing passed: the next lines differ within the buffers
  kRunsOnAlike,  // nothing passed: the next lines are alike as far as the buffers go
};

// Passes, in one step, the lines ahead that are byte for byte the same in
// both files: exactly what as many equal steps would do. Only lines whose
// ends and the byte after them lie within the bytes both readers hold and
// share are taken, so both readers split them alike and neither comes to its
// end. The lines are counted, not split one by one: only the last two are
// looked at, as the new current and previous lines.
Ahead SkipEqualStretch() {
  std::string_view a = Input1.Buffered();
  std::string_view b = Input2.Buffered();
  std::size_t common = CommonPrefixLength(a.data(), b.data(), std::min(a.size(), b.size()));
  std::size_t pos = EndOfLastWholeLine(a, common);
  if (pos == 0) {
    bool alike = !a.empty() && !b.empty() && common == std::min(a.size(), b.size());
    return alike ? Ahead::kRunsOnAlike : Ahead::kDiffers;
  }
  auto count = static_cast<std::int64_t>(CountLineEnds(a.data(), a.data() + pos));
  BufferedLine last = LineEndingAt(a, pos);
  BufferedLine previous;
  if (count > 1) previous = LineEndingAt(a, last.start);
  RecordEqualPairs(LineNo1, LineNo2, count);
  std::uint64_t offset1 = Input1.Offset();
  std::uint64_t offset2 = Input2.Offset();
  auto keep = [](Text255& line, std::string_view text) {
    line = text;
    line.SetLength(KeptLength(line.View(), text.size()));
  };
  if (count == 1) {
    PrevLine1 = Line1.View();
    PrevLine2 = Line2.View();
    PrevLine1Span = Line1Span;
    PrevLine2Span = Line2Span;
  } else {
    keep(PrevLine1, a.substr(previous.start, previous.length));
    PrevLine2 = PrevLine1.View();
    PrevLine1Span = LineSpan{offset1 + previous.start, previous.length};
    PrevLine2Span = LineSpan{offset2 + previous.start, previous.length};
  }
  keep(Line1, a.substr(last.start, last.length));
  Line2 = Line1.View();
  Line1Span = LineSpan{offset1 + last.start, last.length};
  Line2Span = LineSpan{offset2 + last.start, last.length};
  LineStart1 = Line1Span.start;
  LineStart2 = Line2Span.start;
  Input1.Consume(pos);
  Input2.Consume(pos);
  LineNo1 += count;
  LineNo2 += count;
  return Ahead::kSkipped;
}

// Moves both files on by a line, reading the two next lines together: what
// AdvanceFile1 and AdvanceFile2 do, and the new pair's comparison noted
// where reading them settled it (always when they are the same bytes, and
// without W and I also when they are not).
void AdvanceBothTogether() {
  PrevLine1 = Line1.View();
  PrevLine2 = Line2.View();
  PrevLine1Span = Line1Span;
  PrevLine2Span = Line2Span;
  LineStart1 = Input1.Offset();
  LineStart2 = Input2.Offset();
  std::size_t kept1 = 0;
  std::size_t kept2 = 0;
  bool same = ReadLinesTogether(Input1, Line1.Data(), kept1, Input2, Line2.Data(), kept2, Text255::kCapacity);
  Line1Span = LineSpan{LineStart1, Input1.LastLineLength()};
  Line2Span = LineSpan{LineStart2, Input2.LastLineLength()};
  Line1.SetLength(kept1);
  Line2.SetLength(kept2);
  Line1.SetLength(KeptLength(Line1.View(), Line1Span.length));
  Line2.SetLength(KeptLength(Line2.View(), Line2Span.length));
  ++LineNo1;
  ++LineNo2;
  if (Input1.AtEnd()) LastLineNo1 = LineNo1;
  if (Input2.AtEnd()) LastLineNo2 = LineNo2;
  if (same || (!IgnoreBlanks && !IgnoreCase)) g_compared_pair = ComparedPair{LineNo1, LineNo2, same};
}

// A streamed input needs its copy only from the earliest byte that can be
// read again: the previous line (whose rest a comparison may read back;
// the current line and the sequential reader lie after it) or where its
// window reads on, whichever comes first.
void ForgetPassedStreamInput() {
  ForgetInputsBefore(Source1, std::min(PrevLine1Span.start, WindowReadsFrom(Window1, LineNo1, LineStart1)),
                     Source2, std::min(PrevLine2Span.start, WindowReadsFrom(Window2, LineNo2, LineStart2)));
}

// Only a streamed copy has disk to give back: the walk calls this at every
// step, and for files it is the one test.
inline void ForgetPassedInput() {
  if (Source1.streamed || Source2.streamed) ForgetPassedStreamInput();
}

bool File1Finished() {
  return Input1.AtEnd() && LineNo1 > LastLineNo1;
}

bool File2Finished() {
  return Input2.AtEnd() && LineNo2 > LastLineNo2;
}

}  // namespace

bool ComparisonDone() {
  return File1Finished() || File2Finished();
}

bool CurrentLinesEqual() {
  return SameLines(LineText{Line1.View(), Line1Span.start, Line1Span.length}, Source1,
                   LineText{Line2.View(), Line2Span.start, Line2Span.length}, Source2);
}

bool PreviousLinesEqual() {
  return SameLines(LineText{PrevLine1.View(), PrevLine1Span.start, PrevLine1Span.length}, Source1,
                   LineText{PrevLine2.View(), PrevLine2Span.start, PrevLine2Span.length}, Source2);
}

void ReadNextLine1() {
  ReadNextLine(Input1, Line1, Line1Span, LineStart1, LineNo1, LastLineNo1, Window1);
}

void ReadNextLine2() {
  ReadNextLine(Input2, Line2, Line2Span, LineStart2, LineNo2, LastLineNo2, Window2);
}

void AdvanceFile1() {
  PrevLine1 = Line1.View();
  PrevLine1Span = Line1Span;
  ReadNextLine1();
  ++LineNo1;
}

void AdvanceFile2() {
  PrevLine2 = Line2.View();
  PrevLine2Span = Line2Span;
  ReadNextLine2();
  ++LineNo2;
}

void AcceptChangedPair() {
  ShowChangedPair();
  RecordChangedPair();
  ++MismatchCount;
  ReportFieldDiffs();
  LastShownNo = LineNo1;
  AdvanceFile1();
  AdvanceFile2();
}

namespace {

// After a line of one file only is shown: that file moves on by a line, the
// report gets its not-found box (the line's number, taken before the move)
// and the mismatch is counted.
void MoveOnPastOneSidedLine(Text255& prev_line, LineSpan& prev_span, const Text255& line,
                            const LineSpan& span, void (*read_next_line)(), std::int64_t& line_no,
                            std::string_view holder, std::string_view other) {
  prev_line = line.View();
  prev_span = span;
  read_next_line();
  if (ReportOn) ReportNotFound(line_no, holder, other);
  ++line_no;
  ++MismatchCount;
}

}  // namespace

void TakeOnlyIn1() {
  ShowOnlyIn1();
  RecordOnlyIn1();
  LastShownNo = LineNo1;
  MoveOnPastOneSidedLine(PrevLine1, PrevLine1Span, Line1, Line1Span, ReadNextLine1, LineNo1,
                         FileName1.View(), FileName2.View());
}

// LastShownNo is left alone: it counts file-1 lines, and a line of file 2
// alone accounts for none of them.
void TakeOnlyIn2() {
  ShowOnlyIn2();
  RecordOnlyIn2();
  MoveOnPastOneSidedLine(PrevLine2, PrevLine2Span, Line2, Line2Span, ReadNextLine2, LineNo2,
                         FileName2.View(), FileName1.View());
}

void MatchLines() {
  PrevLine1 = kStartSentinel1;
  PrevLine1Span = LineSpan{0, kStartSentinel1.size()};
  LineStart1 = Input1.Offset();
  ReadLineOf(Input1, Line1, Line1Span, Window1, 1);
  LineNo1 = 1;
  if (Input1.AtEnd()) LastLineNo1 = 1;

  PrevLine2 = kStartSentinel2;
  PrevLine2Span = LineSpan{0, kStartSentinel2.size()};
  LineStart2 = Input2.Offset();
  ReadLineOf(Input2, Line2, Line2Span, Window2, 1);
  LineNo2 = 1;
  if (Input2.AtEnd()) LastLineNo2 = 1;

  LastShownNo = 0;
  MismatchCount = 0;
  g_compared_pair = ComparedPair{};

  do {
    ForgetPassedInput();
    if (!CurrentPairEqual()) {
      MismatchStep();
    } else if (!ComparisonDone()) {
      Ahead ahead = UseEqualStretchSkip ? SkipEqualStretch() : Ahead::kDiffers;
      if (ahead == Ahead::kSkipped) continue;
      RecordEqualPairs(LineNo1, LineNo2, 1);
      if (UseLinesReadTogether && ahead == Ahead::kRunsOnAlike) {
        AdvanceBothTogether();
      } else {
        AdvanceFile1();
        AdvanceFile2();
      }
    }
  } while (!ComparisonDone());

  ShowEqualRun(LineNo1 - LastShownNo - 1);
  for (; !File1Finished(); ForgetPassedInput()) TakeOnlyIn1();
  for (; !File2Finished(); ForgetPassedInput()) TakeOnlyIn2();
}
