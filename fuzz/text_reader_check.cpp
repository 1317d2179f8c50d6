// Text lines read by TextReader against a plain model of the text-line
// rules, with the reader's offsets, its end and its restart at a line.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "tests/support/memory_file.hpp"
#include "platform/text_reader.hpp"

namespace {

struct LineRead {
  std::uint64_t start = 0;  // offset of the line's first byte
  std::string text;         // the characters kept
  std::uint64_t next = 0;   // offset after its line end
  bool operator==(const LineRead&) const = default;
};

constexpr std::size_t kCapacities[] = {1, 40, 80, 255};
// The size of the blocks TextReader reads: a long first line moves the rest
// of the input onto the first block boundary. (With another block size the
// check still holds, only its aim is off.)
constexpr std::size_t kReaderBlock = 1 << 18;

std::string Describe(const LineRead& line) {
  return "[" + std::to_string(line.start) + "," + std::to_string(line.next) + ") \"" +
         line.text + "\"";
}

// Where the text of `data` ends: before the run of Ctrl-Z bytes that closes
// it, if any.
std::size_t TextEndOf(std::string_view data) {
  std::size_t end = data.size();
  while (end > 0 && data[end - 1] == '\x1A') --end;
  return end;
}

// The lines of `data` by the rules: a line ends at CR LF, a lone CR or a
// lone LF; the text ends before a closing run of Ctrl-Z bytes (one anywhere
// else is a character); an empty text is one empty line.
std::vector<LineRead> ModelLines(std::string_view data, std::size_t capacity) {
  std::size_t stop = TextEndOf(data);
  std::vector<LineRead> lines;
  std::size_t pos = 0;
  do {
    LineRead line;
    line.start = pos;
    while (pos < stop && data[pos] != '\r' && data[pos] != '\n') ++pos;
    line.text = data.substr(line.start, std::min<std::size_t>(pos - line.start, capacity));
    if (pos < stop) pos += data[pos] == '\r' && pos + 1 < stop && data[pos + 1] == '\n' ? 2 : 1;
    line.next = pos;
    lines.push_back(line);
  } while (pos < stop);
  return lines;
}

// One read; `broken` is set when the read breaks an invariant of its own.
// A reader that indexes its line ends reads a buffered line as a window
// does, when it can.
LineRead ReadOne(TextReader& reader, char* buffer, std::size_t capacity, std::uint64_t size,
                 std::string& broken, bool indexed) {
  LineRead line;
  line.start = reader.Offset();
  std::size_t length = 0;
  std::size_t taken = !indexed ? 0 : reader.ReadBufferedLines(1, [&](std::string_view text) {
    length = std::min(text.size(), capacity);
    std::copy_n(text.data(), length, buffer);
    return true;
  });
  if (taken == 0) length = reader.ReadLine(buffer, capacity);
  line.next = reader.Offset();
  if (length > capacity) {
    broken = "a line of " + std::to_string(length) + " characters was kept";
    return line;
  }
  line.text.assign(buffer, length);
  if (line.next < line.start) broken = "the offset went back in " + Describe(line);
  if (line.next > size) broken = "the offset passed the data in " + Describe(line);
  if (line.text.find_first_of("\r\n") != std::string::npos) {
    broken = "a line end inside " + Describe(line);
  }
  return line;
}

// Reads the whole file, checking each read and the end.
std::string ReadAll(const MemoryFile& file, std::uint64_t size, std::size_t capacity,
                    std::vector<LineRead>& lines, bool indexed) {
  TextReader reader;
  if (!reader.Open(file.Name())) return "the file does not open";
  if (indexed) reader.IndexLineEnds();
  if (reader.Offset() != 0) return "a new reader does not start at offset 0";
  // Exactly the capacity, so that a write past it is caught.
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::string broken;
  for (;;) {
    // Every read consumes at least one byte, so more lines than bytes
    // means a reader that no longer moves.
    if (lines.size() > size) return "more lines than bytes";
    lines.push_back(ReadOne(reader, buffer.get(), capacity, size, broken, indexed));
    if (!broken.empty()) return broken;
    bool at_end = reader.AtEnd();
    if (reader.Offset() != lines.back().next) return "the end test moved the offset";
    if (at_end) break;
  }
  for (int again = 0; again < 2; ++again) {
    LineRead past = ReadOne(reader, buffer.get(), capacity, size, broken, indexed);
    if (!broken.empty()) return broken;
    if (!past.text.empty() || past.next != past.start || !reader.AtEnd()) {
      return "a read at the end gave " + Describe(past);
    }
  }
  return "";
}

// A second reader started at each line, the last one first.
std::string ReadAgainAtEachLine(const MemoryFile& file, std::uint64_t size, std::size_t capacity,
                                const std::vector<LineRead>& lines, bool indexed) {
  TextReader reader;
  if (!reader.Open(file.Name())) return "the file does not open a second time";
  if (indexed) reader.IndexLineEnds();
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::string broken;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    reader.SeekTo(line->start);
    LineRead again = ReadOne(reader, buffer.get(), capacity, size, broken, indexed);
    if (!broken.empty()) return broken;
    if (again != *line) return "started at a line, a reader gave " + Describe(again) +
                               " for " + Describe(*line);
  }
  return "";
}

std::string CompareWithModel(const std::vector<LineRead>& lines,
                             const std::vector<LineRead>& model) {
  for (std::size_t i = 0; i < std::max(lines.size(), model.size()); ++i) {
    if (i >= lines.size()) return "missing line " + Describe(model[i]);
    if (i >= model.size()) return "extra line " + Describe(lines[i]);
    if (lines[i] != model[i]) return "read " + Describe(lines[i]) + " for " + Describe(model[i]);
  }
  return "";
}

// Reads `file` of `size` bytes, whose lines should be `model`, with a
// plain reader and with one that indexes its line ends.
std::string CheckFile(const MemoryFile& file, std::uint64_t size, std::size_t capacity,
                      const std::vector<LineRead>& model) {
  for (bool indexed : {false, true}) {
    std::vector<LineRead> lines;
    std::string broken = ReadAll(file, size, capacity, lines, indexed);
    if (broken.empty()) broken = CompareWithModel(lines, model);
    if (broken.empty()) broken = ReadAgainAtEachLine(file, size, capacity, lines, indexed);
    if (broken.empty()) continue;
    return std::string(indexed ? "indexed, " : "") + "capacity " + std::to_string(capacity) + ", " +
           std::to_string(size) + " bytes: " + broken;
  }
  return "";
}

// A file that starts with one long line, so that what follows it meets the
// reader's block boundary; kept from input to input so that the long line
// is written once.
class ShiftedFile {
 public:
  ShiftedFile() : file_(std::string(kReaderBlock, 'p')) {}

  // The data after a first line that ends `distance` bytes (at most 63)
  // before the block boundary; returns the size of the file.
  std::uint64_t Hold(std::string_view data, std::size_t distance) {
    file_.WriteAt(kReaderBlock - kMostDistance - 1, std::string(kMostDistance + 1, 'p'),
                  kReaderBlock);
    std::size_t data_start = kReaderBlock - distance;
    file_.WriteAt(data_start - 1, std::string("\n") + std::string(data), data_start + data.size());
    first_line_length_ = data_start - 1;
    return data_start + data.size();
  }

  // The model of the whole file: the long line, then the data's lines,
  // of which there are none when the text ends right after the long line.
  std::vector<LineRead> Model(std::string_view data, std::size_t capacity) const {
    std::uint64_t data_start = first_line_length_ + 1;
    std::vector<LineRead> model = {
        {0, std::string(std::min(first_line_length_, capacity), 'p'), data_start}};
    if (TextEndOf(data) == 0) return model;
    for (LineRead line : ModelLines(data, capacity)) {
      line.start += data_start;
      line.next += data_start;
      model.push_back(line);
    }
    return model;
  }

  const MemoryFile& File() const { return file_; }

 private:
  static constexpr std::size_t kMostDistance = 63;
  MemoryFile file_;
  std::size_t first_line_length_ = 0;
};

}  // namespace

std::string CheckTextReader(std::string_view data) {
  MemoryFile file(data);
  for (std::size_t capacity : kCapacities) {
    std::string broken = CheckFile(file, data.size(), capacity, ModelLines(data, capacity));
    if (!broken.empty()) return broken;
  }
  // The distance from the block boundary taken from the input, so that the
  // fuzzer varies it.
  static ShiftedFile shifted;
  std::uint64_t size = shifted.Hold(data, data.size() % 64);
  // One capacity, since each reader of this file costs a block's read.
  std::string broken = CheckFile(shifted.File(), size, 80, shifted.Model(data, 80));
  return broken.empty() ? "" : "behind a long first line, " + broken;
}
