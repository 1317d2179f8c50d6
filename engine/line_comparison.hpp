// How the comparison tells lines apart. Two lines are equal only when all
// their bytes are, whatever their length: the kept text (the first 255
// bytes) decides most pairs, and the rest of a longer line is read back from
// its input by position. With option W blanks and tabs are set aside, with
// option I the case of letters (A to Z in cp437; every letter in utf-8).
//
// The look-ahead search still finds a line by its first 80 bytes: the probe
// key, taken from the line with W and I applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/compared_form.hpp"
#include "platform/bounded_text.hpp"
#include "platform/files.hpp"
#include "platform/text_reader.hpp"

// A line of one input: its kept text, where it starts and its whole
// length in bytes (line end not counted).
struct LineText {
  std::string_view kept;
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

// Whether line `a` of `source_a` and line `b` of `source_b` are equal.
bool SameLines(const LineText& a, const InputFile& source_a, const LineText& b,
               const InputFile& source_b);

// Whether two texts held whole are equal as lines are compared (field
// values of the report).
bool SameTexts(std::string_view a, std::string_view b);

// The probe key of a line is its first kProbeKeyLength bytes, with W and I
// applied (the compared form).
// Reads the next line of `reader` and puts its probe key into `key` (room
// for kProbeKeyLength bytes); returns the key's length.
std::size_t ReadProbeKey(TextReader& reader, char* key);
// The same for a window line, whose key may wait: reads the next line into
// `text` (room for kProbeKeyLength bytes) and returns either the length of
// its key, or, under W for a short line whose key is made only when the
// line is first compared, kDeferredKey plus the length of the line kept in
// `text` as it is. `head` (room for 8 bytes) and `key_length` get the
// key's first bytes and length either way.
constexpr std::size_t kDeferredKey = 0x80;
std::size_t ReadWindowLine(TextReader& reader, char* text, char* head, std::size_t& key_length);
// The same for a line held whole as `line`, with TextReader::kReadPadding
// bytes readable after it, `stored` getting what ReadWindowLine returns;
// false, with `text` of no use, when the key cannot be made from it alone.
bool WindowLineOf(std::string_view line, char* text, char* head, std::size_t& key_length,
                  std::size_t& stored);
// Without W and I a key is the line's first bytes: the window line of a
// line held whole is then made by CopyWindowLine, which returns its length.
bool KeysAreFirstBytes();
inline std::size_t CopyWindowLine(std::string_view line, char* text) {
  // All the key's room at once: the bytes past the key count for nothing.
  std::memcpy(text, line.data(), kProbeKeyLength);
  return line.size() < kProbeKeyLength ? line.size() : kProbeKeyLength;
}
// Under I without W (and SSE2) a window line of a line held whole may wait
// for its key too: FoldedWindowLine copies its first bytes as they are.
bool KeysAreFoldedFirstBytes();
// Turns a line that ReadWindowLine or FoldedWindowLine kept as it is into
// its key, in place; returns the key's length.
std::size_t MakeDeferredKey(char* text, std::size_t line_length);
// The probe key of a line held as `line`, whole or kept: with W or I the
// rest of a kept line is read back from `source` when the key needs it.
using ProbeKey = BoundedText<kProbeKeyLength>;
ProbeKey ProbeKeyOf(const LineText& line, const InputFile& source);

// The whole text of a line, read back from its input when it is longer
// than its kept text.
std::string WholeLine(const LineText& line, const InputFile& source);

// The kept text of a line from its first bytes: in utf-8 a character that
// the cut at 255 bytes would split is left out whole. CutKeptLength is the
// case of a line longer than its first bytes.
std::size_t CutKeptLength(std::string_view first_bytes);
inline std::size_t KeptLength(std::string_view first_bytes, std::uint64_t whole_length) {
  // A line that its first bytes hold whole, the usual line, keeps them all.
  if (whole_length <= first_bytes.size()) return first_bytes.size();
  return CutKeptLength(first_bytes);
}
