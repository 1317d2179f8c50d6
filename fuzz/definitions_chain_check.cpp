// A set of definitions files that name each other, themselves or the
// console, read by the field dialog: whatever they hold, the dialog ends,
// having read each file at most once.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_checks.hpp"
#include "tests/support/memory_file.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"
#include "platform/memory.hpp"
#include "report/field_defs.hpp"

namespace {

constexpr std::size_t kMostFiles = 4;
// The introduction, and what one entry can add to the transcript: the
// prompt, an echoed line of at most 40 characters and the longest message.
constexpr std::size_t kIntroduction = 200;
constexpr std::size_t kPerEntry = 80;

std::vector<std::string_view> SplitFiles(std::string_view data) {
  std::vector<std::string_view> files;
  for (;;) {
    std::size_t split = data.find('\0');
    files.push_back(data.substr(0, split));
    if (split == std::string_view::npos || files.size() == kMostFiles) return files;
    data.remove_prefix(split + 1);
  }
}

bool IsFileLine(std::string_view line) {
  if (line.size() < 5) return false;
  std::string start(line.substr(0, 5));
  for (char& c : start) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return start == "file=";
}

// A name of the file open on `fd`, in one of the ways a path reaches it.
std::string NameOf(int fd, unsigned char choice) {
  const char* forms[] = {"/proc/self/fd/", "/dev/fd/", "/proc/self/fd/../fd/"};
  return forms[choice % 3] + std::to_string(fd);
}

// The bytes of one file: its lines, split at CR and LF, with every "file="
// line made to name one of the files or the console by the byte after the
// "=" (so that no other file is ever read).
std::string FileBytes(std::string_view text, const std::vector<int>& targets) {
  std::string bytes;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (IsFileLine(line) && line.size() > 5) {
      auto choice = static_cast<unsigned char>(line[5]);
      bytes += "file=" + NameOf(targets[choice % targets.size()], choice / targets.size());
    } else {
      bytes += line;
    }
    if (end < text.size()) bytes += '\n';
    start = end + 1;
  }
  return bytes;
}

}  // namespace

std::string CheckDefinitionsChain(std::string_view data) {
  static const bool budget_started = (StartMemoryBudget(), true);
  (void)budget_started;
  std::vector<std::string_view> texts = SplitFiles(data);
  std::vector<std::unique_ptr<MemoryFile>> files;
  for (std::size_t i = 0; i < texts.size(); ++i) files.push_back(std::make_unique<MemoryFile>());
  // The first entry names the first file; a return to the console ends the
  // list.
  MemoryFile console("file=" + files[0]->Name() + "\n%eof\n");
  std::vector<int> targets;
  for (const auto& file : files) targets.push_back(file->Descriptor());
  targets.push_back(console.Descriptor());
  std::size_t entries = 2;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string bytes = FileBytes(texts[i], targets);
    files[i]->WriteAt(0, bytes, bytes.size());
    entries += bytes.size() + 1;
  }

  MemoryFile transcript;
  Screen().Attach(transcript.Duplicate(), OutputChannel::Kind::kScreen, "transcript");
  AttachKeyboard(console.Descriptor());
  ForgetProtectedFiles();
  StorageMark mark = MarkStorage();
  EnterFieldList();
  Screen().Close();
  AttachKeyboard(0);
  ForgetProtectedFiles();
  // At least one field and the closing record.
  bool listed = FieldList->Next != nullptr;
  ReleaseStorageTo(mark);

  if (!listed) return "the dialog ended without a field";
  std::size_t shown = transcript.Contents().size();
  if (shown > kIntroduction + kPerEntry * entries) {
    return "a transcript of " + std::to_string(shown) + " bytes for files of " +
           std::to_string(entries - 2) + " bytes and lines: a file was read more than once";
  }
  return "";
}
