// Text lines read by TextReader against a plain model of the text-line
// rules, with the reader's offsets, its end and its restart at a line.
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "fuzz/memory_file.hpp"
#include "platform/text_reader.hpp"

namespace {

struct LineRead {
  std::uint64_t start = 0;  // offset of the line's first byte
  std::string text;         // the characters kept
  std::uint64_t next = 0;   // offset after its line end
  bool operator==(const LineRead&) const = default;
};

constexpr std::size_t kCapacities[] = {1, 40, 80, 255};
// The reader's block size: a long first line moves the rest of the input
// onto the first block boundary.
constexpr std::size_t kReaderBlock = 1 << 18;

std::string Describe(const LineRead& line) {
  return "[" + std::to_string(line.start) + "," + std::to_string(line.next) + ") \"" +
         line.text + "\"";
}

// The lines of `data` by the rules: a line ends at CR LF, a lone CR or a
// lone LF; a Ctrl-Z ends the text; an empty text is one empty line.
std::vector<LineRead> ModelLines(std::string_view data, std::size_t capacity) {
  std::size_t stop = std::min(data.find(TextReader::kCtrlZ), data.size());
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
LineRead ReadOne(TextReader& reader, char* buffer, std::size_t capacity, std::uint64_t size,
                 std::string& broken) {
  LineRead line;
  line.start = reader.Offset();
  std::size_t length = reader.ReadLine(buffer, capacity);
  line.next = reader.Offset();
  if (length > capacity) {
    broken = "a line of " + std::to_string(length) + " characters was kept";
    return line;
  }
  line.text.assign(buffer, length);
  if (line.next < line.start) broken = "the offset went back in " + Describe(line);
  if (line.next > size) broken = "the offset passed the data in " + Describe(line);
  if (line.text.find_first_of("\r\n\x1A") != std::string::npos) {
    broken = "a line end or Ctrl-Z inside " + Describe(line);
  }
  return line;
}

// Reads the whole file, checking each read and the end.
std::string ReadAll(const MemoryFile& file, std::uint64_t size, std::size_t capacity,
                    std::vector<LineRead>& lines) {
  TextReader reader;
  if (!reader.Open(file.Name())) return "the file does not open";
  if (reader.Offset() != 0) return "a new reader does not start at offset 0";
  // Exactly the capacity, so that a write past it is caught.
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::string broken;
  do {
    // Every read consumes at least one byte, so more lines than bytes
    // means a reader that no longer moves.
    if (lines.size() > size) return "more lines than bytes";
    lines.push_back(ReadOne(reader, buffer.get(), capacity, size, broken));
    if (!broken.empty()) return broken;
    if (reader.Offset() != lines.back().next) return "the end test moved the offset";
  } while (!reader.AtEnd());
  for (int again = 0; again < 2; ++again) {
    LineRead past = ReadOne(reader, buffer.get(), capacity, size, broken);
    if (!broken.empty()) return broken;
    if (!past.text.empty() || past.next != past.start || !reader.AtEnd()) {
      return "a read at the end gave " + Describe(past);
    }
  }
  return "";
}

// A second reader started at each line, the last one first.
std::string ReadAgainAtEachLine(const MemoryFile& file, std::uint64_t size, std::size_t capacity,
                                const std::vector<LineRead>& lines) {
  TextReader reader;
  if (!reader.Open(file.Name())) return "the file does not open a second time";
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::string broken;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    reader.SeekTo(line->start);
    LineRead again = ReadOne(reader, buffer.get(), capacity, size, broken);
    if (!broken.empty()) return broken;
    if (again != *line) return "started at a line, a reader gave " + Describe(again) +
                               " for " + Describe(*line);
  }
  return "";
}

std::string CheckText(std::string_view data, std::size_t capacity) {
  MemoryFile file(data);
  std::vector<LineRead> lines;
  std::string broken = ReadAll(file, data.size(), capacity, lines);
  if (broken.empty()) {
    std::vector<LineRead> model = ModelLines(data, capacity);
    for (std::size_t i = 0; i < std::max(lines.size(), model.size()) && broken.empty(); ++i) {
      if (i >= lines.size()) broken = "missing line " + Describe(model[i]);
      else if (i >= model.size()) broken = "extra line " + Describe(lines[i]);
      else if (lines[i] != model[i]) broken = "read " + Describe(lines[i]) + " for " + Describe(model[i]);
    }
  }
  if (broken.empty()) broken = ReadAgainAtEachLine(file, data.size(), capacity, lines);
  if (broken.empty()) return "";
  return "capacity " + std::to_string(capacity) + ", " + std::to_string(data.size()) +
         " bytes: " + broken;
}

}  // namespace

std::string CheckTextReader(std::string_view data) {
  for (std::size_t capacity : kCapacities) {
    std::string broken = CheckText(data, capacity);
    if (!broken.empty()) return broken;
  }
  // A first line that ends a few bytes before the block boundary, the
  // distance taken from the input so that the fuzzer varies it.
  std::size_t distance = data.size() % 64;
  std::string shifted(kReaderBlock - 1 - distance, 'p');
  shifted += '\n';
  shifted += data;
  for (std::size_t capacity : {std::size_t{1}, std::size_t{255}}) {
    std::string broken = CheckText(shifted, capacity);
    if (!broken.empty()) return "behind a long first line, " + broken;
  }
  return "";
}
