// TextReader: reads text lines from a file in large blocks.
//
// A line ends at CR LF, at a lone CR or at a lone LF; the text ends where
// the file's text ends (InputFile::size: a run of Ctrl-Z bytes at the end of
// the file, the PC's end-of-file mark, is not part of it; a Ctrl-Z anywhere
// else is an ordinary character). A read keeps the first characters of the
// line up to the capacity asked for and skips the rest of the line in
// constant memory. A
// read at the end gives the empty text, so an empty file reads as one empty
// line. The reader knows the byte offset of the next unread character, so a
// later reader can start at the beginning of any line it has passed.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/bounded_text.hpp"
#include "platform/files.hpp"
#include "platform/read_ahead.hpp"

// Whether the byte scans below, the index of line ends, a window's scan of
// its slot signatures and the packing of keys under W take 64 bytes a step
// where the processor has AVX-512; off, they take the steps of the
// processors without it (for tests). Off, the end of a long line's key
// under W is also found without depositing bits (PDEP).
extern bool UseWideMasks;

// The first CR or LF in [begin, end), or end.
const char* FindLineBreak(const char* begin, const char* end);
// The last CR or LF in [begin, end), or nullptr.
const char* FindLastLineBreak(const char* begin, const char* end);
// The number of line ends in [begin, end): each LF, and each CR that no LF
// follows (a CR LF counts once, at its LF). The byte at `end` is read to
// tell a CR at end - 1 from a CR LF, so it must be readable.
std::size_t CountLineEnds(const char* begin, const char* end);
// The number of bytes at the start of a and b, both n bytes long, that are
// the same in both.
std::size_t CommonPrefixLength(const char* a, const char* b, std::size_t n);
// The number of bytes at the start of a and b, both n bytes long, that are
// the same in both and are neither CR nor LF.
std::size_t SameBytesBeforeLineBreak(const char* a, const char* b, std::size_t n);

class TextReader {
 public:
  TextReader() = default;
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  // Opens `name` at its first line; false when it cannot be opened.
  bool Open(std::string_view name);
  // Reads `file` from its first line, `name` standing for it in messages;
  // the reader closes it unless it is shared.
  void Open(const InputFile& file, std::string_view name);
  void Close();
  bool IsOpen() const { return file_.fd >= 0; }

  // True when no text is left.
  bool AtEnd() {
    if (pos_ < end_) return false;
    return AtEndAfterFill();
  }

  // The byte offset of the next unread character.
  std::uint64_t Offset() const { return file_offset_ - (end_ - pos_); }
  // Continues reading at `offset`, which must be the start of a line (or
  // the end of the text); debug builds check it.
  void SeekTo(std::uint64_t offset);

  // Reads the next line; returns how many characters were kept in `text`.
  std::size_t ReadLine(char* text, std::size_t capacity) {
    // The usual case: the whole line and the byte after its CR are
    // buffered. Here in the header, so that a line costs no call but the
    // search for its end.
    std::string_view line;
    if (ReadBufferedLine(line)) {
      std::size_t kept = line.size() < capacity ? line.size() : capacity;
      std::memcpy(text, line.data(), kept);
      return kept;
    }
    return ReadLineAcrossBlocks(text, capacity);
  }
  // The whole length of the line read last, its line end not counted.
  std::uint64_t LastLineLength() const { return line_length_; }

  template <std::size_t Capacity>
  void ReadLine(BoundedText<Capacity>& text) {
    text.SetLength(ReadLine(text.Data(), Capacity));
  }

  // Reads the next line when it lies whole in the buffer, with the byte
  // after a CR at its end: `line` is then its text, and at least
  // kReadPadding bytes after it may be read (their values are of no use).
  // False, with nothing read, otherwise.
  bool ReadBufferedLine(std::string_view& line) {
    std::size_t next = 0;
    if (!PeekBufferedLine(line, next)) return false;
    line_length_ = line.size();
    pos_ += next;
    return true;
  }
  // The same without reading it: `next` is then what Consume takes to pass
  // the line and its line end.
  bool PeekBufferedLine(std::string_view& line, std::size_t& next) {
    ++lines_looked_up_;
    // A reader without an index of line ends (the sequential readers) in
    // the middle of its buffer, without a call but the search.
    if (UsesIndex() || pos_ >= end_) return PeekBufferedLineByIndexOrFill(line, next);
    const char* begin = data_ + pos_;
    const char* limit = data_ + end_;
    const char* stop = FindLineBreak(begin, limit);
    if (stop + 1 >= limit) return false;
    line = std::string_view(begin, static_cast<std::size_t>(stop - begin));
    next = line.size() + 1;
    if (*stop == '\r' && stop[1] == '\n') ++next;
    return true;
  }
  static constexpr std::size_t kReadPadding = 80;
  // The most bytes a reader holds and reads at a time.
  static constexpr std::size_t kBufferSize = 1 << 18;
  // The bytes it does hold and read at a time: kBufferSize where a core's
  // second cache holds a megabyte, a quarter of it where the cache is
  // smaller. The two readers' buffers and the page cache's copy into them
  // must stay within that cache: with 512 KiB of it, reading 128 KiB at a
  // time makes an equal pair take three times as long as 64 KiB.
  static std::size_t FillSize();

  // From now on finds the line ends of its buffer a stretch at a time, 64
  // bytes a step, as its lines are looked at: for a reader that reads most
  // lines one by one (a window), where finding each line's end on its own
  // costs more.
  void IndexLineEnds();
  // From now on, after each block it reads from a regular file, starts
  // reading the block after it on the reading thread (ReadAhead), where
  // the machine has a processor to spare: for a reader that goes through
  // its file in order, which then seldom waits for the page cache.
  void ReadAheadOfNeed();
  // From now on, a block read ahead comes with the index of its line ends,
  // made on the reading thread, and its lines are found through it; the
  // line ends of other blocks are searched line by line as before: for a
  // reader that passes many lines in other ways (a sequential reader),
  // which the index must then cost nothing.
  void IndexBlocksReadAhead();
  // A value worked out from a line's text alone, 0 standing for none.
  using LineDigest = std::uint64_t (*)(std::string_view line);
  // From now on, a block read ahead with its index also comes with
  // `digest` of each of its lines, worked out on the reading thread, which
  // ReadBufferedLines passes with the lines: the run's own thread then
  // need not work it out (nullptr: none). The function reads no state that
  // changes while the reader reads, and may read kReadPadding bytes past
  // the line.
  void DigestLinesAhead(LineDigest digest);
  // Reads on while the next line lies whole in the buffer with at least
  // one byte after its line end, at most `most` lines, as long as
  // `take(line)` accepts the line's text (kReadPadding bytes after it may
  // be read); a `take(line, digest)` is also given the line's digest
  // (DigestLinesAhead), or 0 where the line's block came without. Returns
  // the number of lines read. Only for a reader that indexes its line
  // ends; the lines it leaves are read one by one.
  template <typename Take>
  std::size_t ReadBufferedLines(std::size_t most, Take take);

  // Reads the next line, known to be `length` bytes long with the next
  // line starting at `next`, keeping its first bytes up to `capacity` in
  // `text` without reading the rest: the reader goes on at `next`. Returns
  // how many were kept (fewer when the file has shrunk since).
  std::size_t ReadKnownLine(char* text, std::size_t capacity, std::uint64_t length, std::uint64_t next);

  // Reads the next line whole, whatever its length.
  void ReadWholeLine(std::string& line);
  // Reads the next line, passing it to `keep` piece by piece as
  // (begin, size), and moves past its line end.
  template <typename Keep>
  void ScanLine(Keep keep) {
    ScanLineAcrossBlocks(keep);
  }

  // The unread bytes that are already buffered (refilled when none are), so
  // that a caller can look ahead over many lines at once; Consume(n) then
  // passes the first n of them, which must end at the start of a line.
  std::string_view Buffered() {
    if (pos_ == end_) Fill();
    return std::string_view(data_ + pos_, end_ - pos_);
  }
  void Consume(std::size_t n) {
    assert(EndsALine(n));
    pos_ += n;
  }

  static constexpr char kCtrlZ = 0x1A;

  // Reads the next line of `a` and of `b` together, a block of each at a
  // time, comparing them as it goes, and keeps the first bytes of each up
  // to `capacity` as ReadLine does (`kept_a`, `kept_b`). Returns whether the
  // two lines are byte for byte the same. Neither reader may be at its end.
  // For a pair of long lines, which read one by one would each be read once
  // to find its end and again to be compared.
  friend bool ReadLinesTogether(TextReader& a, char* text_a, std::size_t& kept_a, TextReader& b,
                                char* text_b, std::size_t& kept_b, std::size_t capacity);

  // Lets two readers of one input read the bytes the other has buffered in
  // place, instead of reading them from the file again, where the other
  // holds enough of what is asked for: a window reads a little ahead of the
  // sequential reader of its file, which then finds the bytes in a core's
  // cache instead of the page cache.
  friend void ShareBuffers(TextReader& a, TextReader& b);

 private:
  bool Fill();
  bool AtEndAfterFill();
  // A buffer of FillSize() bytes with its padding, and an index of line
  // ends with room for a block.
  static std::unique_ptr<char[]> NewBuffer();
  static std::unique_ptr<std::uint32_t[]> NewEndsIndex();
  static std::unique_ptr<std::uint64_t[]> NewDigests();
  // Reads the `wanted` bytes at file_offset_ into buffer_, from the read
  // ahead when it holds them; returns how many it read.
  // `indexed` tells whether its line ends came with it.
  std::size_t ReadBlock(std::size_t wanted, bool& indexed);
  // Starts the read ahead of the block after the buffered one.
  void StartReadingOn();
  // On the reading thread: the line ends of the `size` bytes just read at
  // `text`, the block to come, into ahead_ends_, as far as a long line.
  static void IndexBlockAhead(void* reader, const char* text, std::size_t size);
  // PeekBufferedLine for a reader that indexes its line ends or has no
  // byte buffered.
  bool PeekBufferedLineByIndexOrFill(std::string_view& line, std::size_t& next);
  // ReadLine for a line that does not lie whole in the buffer.
  std::size_t ReadLineAcrossBlocks(char* text, std::size_t capacity);
  // Reads up to `wanted` bytes at file_offset_ in place in the sharing
  // reader's buffer; false when it does not hold enough of them.
  bool BorrowFromSharer(std::size_t wanted);
  // Before this reader's buffer is written again: a sharer that reads in
  // it takes it over, and this reader takes the sharer's idle buffer.
  void HandOverBorrowedBuffer();
  // The checks of the preconditions above: whether the first n buffered
  // bytes end where a line starts, and whether `offset` is where a line of
  // the file starts.
  bool EndsALine(std::size_t n) const;
  bool StartsALine(std::uint64_t offset) const;
  // Passes the next line to `keep` piece by piece, as (begin, size), and
  // moves past its line end.
  template <typename Keep>
  void ScanLineAcrossBlocks(Keep keep);
  // The same from the middle of the line, the bytes before pos_ counted in
  // line_length_ already.
  template <typename Keep>
  void ScanRestOfLine(Keep keep);
  // Passes the line end at pos_ (a CR LF whole, across blocks too).
  void PassLineEnd() {
    inside_long_line_ = false;
    char c = data_[pos_];
    ++pos_;
    if (c == '\r') {
      if (pos_ == end_) Fill();
      if (pos_ < end_ && data_[pos_] == '\n') ++pos_;
    }
  }
  // The index of line ends: moves on to the first line end at or after
  // pos_, finding the ends of the next stretch of the buffer when the
  // index has none left (at most ends_next_ == ends_count_ when the buffer
  // has none either).
  void CatchUpLineEnds() {
    for (;;) {
      if (ends_next_ < ends_count_ && EndOffset(ends_[ends_next_]) < pos_) PassLineEndsBefore();
      if (ends_next_ < ends_count_ || !FindMoreLineEnds()) return;
    }
  }
  // Moves ends_next_ on to the first entry at or after pos_: one or two
  // after a line read, many after lines passed at once.
  void PassLineEndsBefore();
  // Whether the line ends of the buffered bytes are taken from the index.
  bool UsesIndex() const { return indexes_lazily_ || block_indexed_; }
  // Finds the line ends of the next stretch after pos_ and the stretches
  // found before; false when none is left.
  bool FindMoreLineEnds();
  // After a stretch without a line end: moves ends_found_to_ on to the
  // next line end, found by a plain search.
  void SkipToLineEndIfNone();

  // The index takes this many bytes a time: enough that finding the next
  // stretch costs little a line, few enough that the stretch's lines are
  // still in a core's first cache when they are read.
  static constexpr std::size_t kEndsStretch = 8192;
  static constexpr std::size_t kEndsSlack = 4;
  InputFile file_;
  std::string name_;
  std::unique_ptr<char[]> buffer_;  // this reader's own, or its sharer's idle one
  // With ReadAheadOfNeed: the buffer the next block is read into, which
  // nothing else reads, and the read; ahead_ is destroyed first.
  bool reads_ahead_ = false;
  std::uint64_t last_fill_end_ = ~std::uint64_t{0};  // where the last block read ended
  std::unique_ptr<char[]> ahead_buffer_;
  // With an index as well: the index of the block read ahead, which the
  // thread writes before the read is taken, up to ahead_ends_to_ (all but
  // the last byte, or up to a long line).
  std::unique_ptr<std::uint32_t[]> ahead_ends_;
  std::size_t ahead_ends_count_ = 0;
  std::size_t ahead_ends_to_ = 0;
  bool ahead_indexed_ = false;  // the read in flight comes with its index
  // With DigestLinesAhead: the digests of the lines of the block read
  // ahead, entry by entry of its index, when the read in flight makes them.
  LineDigest digest_ = nullptr;
  std::unique_ptr<std::uint64_t[]> ahead_digests_;
  bool ahead_digested_ = false;
  // A sequential reader has its next block indexed only when it looked up
  // this many of the last block's lines one by one: one that passes its
  // blocks in bulk (equal stretches) would keep the reading thread, then
  // the slower of the two, busy with an index it never reads.
  static constexpr std::size_t kLinesWorthAnIndex = 128;
  std::size_t lines_looked_up_ = 0;  // in the buffered block, by PeekBufferedLine
  bool index_next_ = true;
  // Set while a line runs on past a whole block (see Fill).
  bool inside_long_line_ = false;
  ReadAhead ahead_;
  // The buffered bytes: buffer_, or the sharer's buffer while this reader
  // reads in it.
  const char* data_ = nullptr;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t file_offset_ = 0;  // offset just after the buffered bytes
  std::uint64_t line_length_ = 0;
  bool no_more_data_ = false;
  TextReader* sharer_ = nullptr;  // see ShareBuffers
  // With IndexLineEnds: the line ends of the last stretch indexed, before
  // ends_found_to_, in order; the first that may be at or after pos_ is at
  // ends_next_. An entry is the buffer offset of a line end (a CR LF at its
  // CR), plus kCrLfMark for a CR LF. The last buffered byte is never
  // indexed: whether a CR there is a CR LF is not known yet.
  static constexpr std::uint32_t kCrLfMark = std::uint32_t{1} << 31;
  static std::size_t EndOffset(std::uint32_t end) { return end & ~kCrLfMark; }
  static std::size_t NextLineOffset(std::uint32_t end) { return (end & ~kCrLfMark) + 1 + (end >> 31); }
  std::unique_ptr<std::uint32_t[]> ends_;
  bool indexes_lazily_ = false;  // IndexLineEnds: ends_ is filled as lines are read
  bool block_indexed_ = false;   // the buffered block came indexed (IndexBlockAhead)
  // The digests of the lines of ends_'s first digested_count_ entries: the
  // block's from the reading thread, until the index is found anew.
  std::unique_ptr<std::uint64_t[]> digests_;
  std::size_t digested_count_ = 0;
  std::size_t ends_count_ = 0;
  std::size_t ends_next_ = 0;
  std::size_t ends_found_to_ = 0;
};

void ShareBuffers(TextReader& a, TextReader& b);
bool ReadLinesTogether(TextReader& a, char* text_a, std::size_t& kept_a, TextReader& b, char* text_b,
                       std::size_t& kept_b, std::size_t capacity);

template <typename Take>
std::size_t TextReader::ReadBufferedLines(std::size_t most, Take take) {
  assert(ends_ != nullptr);
  if (pos_ >= end_) return 0;
  CatchUpLineEnds();
  const char* data = data_;
  std::size_t read = 0;
  while (read < most) {
    if (ends_next_ == ends_count_) {
      CatchUpLineEnds();
      if (ends_next_ == ends_count_) break;
    }
    // Within a stretch, in locals: `take` writes text, which the compiler
    // must otherwise assume may change the reader's members.
    const std::uint32_t* ends = ends_.get();
    std::size_t i = ends_next_;
    std::size_t count = ends_count_;
    std::size_t pos = pos_;
    bool stopped = false;
    // A digest is of the line from the end before its entry: the first
    // line read here must start there, as every later one does.
    const std::uint64_t* digests = digests_.get();
    std::size_t digested = digested_count_;
    if (i < digested && pos != (i == 0 ? 0 : NextLineOffset(ends[i - 1]))) digested = 0;
    for (; i < count && read < most; ++i, ++read) {
      std::size_t next = NextLineOffset(ends[i]);
      if (next >= end_) {
        stopped = true;
        break;
      }
      std::string_view line(data + pos, EndOffset(ends[i]) - pos);
      bool taken;
      if constexpr (std::is_invocable_v<Take&, std::string_view, std::uint64_t>) {
        taken = take(line, i < digested ? digests[i] : std::uint64_t{0});
      } else {
        taken = take(line);
      }
      if (!taken) {
        stopped = true;
        break;
      }
      pos = next;
    }
    pos_ = pos;
    ends_next_ = i;
    if (stopped) break;
  }
  return read;
}

template <typename Keep>
inline void TextReader::ScanLineAcrossBlocks(Keep keep) {
  line_length_ = 0;
  if (AtEnd()) return;
  ScanRestOfLine(keep);
}

template <typename Keep>
inline void TextReader::ScanRestOfLine(Keep keep) {
  for (;;) {
    if (pos_ == end_ && !Fill()) return;
    const char* begin = data_ + pos_;
    const char* stop = FindLineBreak(begin, data_ + end_);
    keep(begin, static_cast<std::size_t>(stop - begin));
    line_length_ += static_cast<std::uint64_t>(stop - begin);
    // A whole block without a line end: the line is a long one.
    if (stop == data_ + end_) {
      inside_long_line_ = begin == data_;
      pos_ = end_;
      continue;
    }
    pos_ = static_cast<std::size_t>(stop - data_);
    PassLineEnd();
    return;
  }
}


