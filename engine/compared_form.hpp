// The compared form of text: what options W and I leave of it. Under W
// blanks and tabs are left out, under I letters are in lower case (A to Z
// in cp437, every letter in utf-8). Made sixteen bytes a step where the
// processor has the vector instructions for it.
//
// The line comparison builds its forms and probe keys from these; nothing
// else needs them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/unicode.hpp"

// The probe key of a line is the first kProbeKeyLength bytes of its
// compared form.
constexpr std::size_t kProbeKeyLength = 80;

// The lesser of `length` and `limit` in arithmetic, without a branch: the
// lengths of text lines vary too much to be foreseen (a quarter of them
// reach 80 bytes), and a choice between two values may be compiled as one.
inline std::size_t LengthAtMost(std::size_t length, std::size_t limit) {
  return length ^ ((length ^ limit) & (std::size_t{0} - static_cast<std::size_t>(length > limit)));
}

// Whether none of the eight bytes of `word` is a blank or a tab.
inline bool BlankFreeWord(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t blanks = word ^ 0x2020202020202020;
  std::uint64_t tabs = word ^ 0x0909090909090909;
  return ((((blanks - kOnes) & ~blanks) | ((tabs - kOnes) & ~tabs)) & kHighs) == 0;
}

// Under W alone, whether a line of 8 to kProbeKeyLength bytes, which lets
// 8 bytes be read from its start, has no blank or tab among its first eight
// bytes nor as its last: those are then its key's first eight bytes
// (into `first`) and its last byte, found without looking at the rest.
inline bool HasBlankFreeEnds(std::string_view line, std::uint64_t& first) {
  std::memcpy(&first, line.data(), 8);
  if (line.size() < 8 || line.size() > kProbeKeyLength) return false;
  char last = line[line.size() - 1];
  return BlankFreeWord(first) && last != ' ' && last != '\t';
}

// The last byte of the key of a line of at most kProbeKeyLength bytes kept
// as it is (A to Z in lower case under I), or 0 when W leaves none.
char LastKeptByte(const char* text, std::size_t length);

// The compared form of bytes taken one by one (no UTF-8 case folding): at
// most `room` bytes are written to `out`; returns how many were.
std::size_t NormalizeBytes(std::string_view piece, char* out, std::size_t room);

// Turns the bytes of a line, given piece by piece, into its compared form,
// with UTF-8 case folding in utf-8. A UTF-8 sequence split between two
// pieces waits for the rest.
class Normalizer {
 public:
  void Add(std::string_view piece, std::string& out);
  // The end of the line: a sequence still waiting is invalid bytes.
  void Finish(std::string& out);

 private:
  static bool Continues(std::string_view start);

  char pending_[kMaxUtf8Bytes];
  std::size_t pending_length_ = 0;
};

// The bytes a UTF-8 sequence with this lead byte takes, or 1.
std::size_t SequenceLength(unsigned char lead);

// Whether the processor has the byte shuffle and bit count that packing
// the bytes W keeps takes.
bool HasByteShuffle();

// Whether CopiedKey under I, PackedKey and DeferKey take 32 bytes a step where the
// processor has AVX2. On by default; tests switch it off to check the
// 16-byte steps against them.
extern bool UseWideKeys;

// Probe keys of a line read from a reader's buffer, which lets 16 bytes
// past the line's end be read: made sixteen bytes a step, straight into
// `key` (kProbeKeyLength bytes of room). Each gives false, with the key's
// bytes of no use, where it cannot make the key: a byte that is not ASCII
// under I in utf-8 (the key needs decoding), or, for PackedKey, a
// processor without the byte shuffle.
// Without W: the first bytes, folded under I.
bool CopiedKey(std::string_view line, char* key, std::size_t& length);
// Under W.
bool PackedKey(std::string_view line, char* key, std::size_t& length);
// Under W, for a line of at most kProbeKeyLength bytes: the line is copied
// into `text` as it is, and its key's first eight bytes (into `head`) and
// length found without packing the rest; PackKeyInPlace makes the key from
// the copy later.
bool DeferKey(std::string_view line, char* text, char* head, std::size_t& key_length);
// Under W where the processor packs 64 bytes a step (AVX-512 with its byte
// compress): DeferKey for a line of at most kProbeKeyLength bytes
// (`deferred` then set), PackedKey with the key's first eight bytes into
// `head` for a longer one, in a single call, `last` getting the key's last
// byte either way: a window reads each of its lines through it. False,
// with nothing of use, where the processor cannot or the key needs
// decoding.
bool CompressedWindowKey(std::string_view line, char* text, char* head, char& last, std::size_t& key_length,
                         bool& deferred);
// Under W alone, a window line longer than kProbeKeyLength may wait for its
// key too, kept as its first kLongKeySpan bytes, when its key ends within
// them and its first eight bytes hold no blank or tab (they are then the
// key's first bytes). LongKeyEnds tells whether it may, from the bits of
// the kept bytes, without packing them: its key's length and last byte
// then go to `key_length` and `last`. `line` lets TextReader::kReadPadding
// bytes past its end be read. False where the processor lacks the 32-byte
// steps (the key is then packed at once).
constexpr std::size_t kLongKeySpan = 128;
bool LongKeyEnds(std::string_view line, std::size_t& key_length, char& last);
// Whether CompressedWindowKey can make a window line's key here.
bool PacksKeysAtOnce();
// Turns a line that DeferKey copied into its key, in place; returns the
// key's length.
std::size_t PackKeyInPlace(char* text, std::size_t line_length);

// Under I without W: the line's first kProbeKeyLength bytes copied into
// `text` as they are, and `head` set to its key's first eight bytes, A to Z
// in lower case; false, with `text` of no use, when `ascii_only` and one of
// those bytes is not ASCII (the key needs decoding). `line` lets
// kProbeKeyLength bytes be read from its start. FoldKeyInPlace makes the
// key from the copy later.
bool FoldedWindowLine(std::string_view line, char* text, bool ascii_only, std::uint64_t& head);
std::size_t FoldKeyInPlace(char* text, std::size_t length);
