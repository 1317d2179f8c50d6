// TextReader::ReadLine over a large file of typical lines, as the main pass
// (capacity 255) and the window loads (capacity 80) read it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>

#include "bench/micro/sample_text.hpp"
#include "platform/text_reader.hpp"

namespace {

constexpr std::size_t kLines = 500'000;

// A scratch file of kLines sample lines with CR LF ends, removed at exit.
class SampleFile {
 public:
  SampleFile() {
    const char* dir = getenv("TMPDIR");
    path_ = std::string(dir && *dir ? dir : "/tmp") + "/kolvanti-reader-bench-XXXXXX";
    int fd = mkstemp(path_.data());
    close(fd);
    std::ofstream out(path_, std::ios::binary);
    for (const std::string& line : SampleLines(kLines)) {
      out << line << "\r\n";
      bytes_ += line.size() + 2;
    }
  }
  ~SampleFile() { unlink(path_.c_str()); }
  const std::string& Path() const { return path_; }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(bytes_); }

 private:
  std::string path_;
  std::size_t bytes_ = 0;
};

const SampleFile& File() {
  static SampleFile file;
  return file;
}

void BM_ReadLine(benchmark::State& state) {
  const SampleFile& file = File();
  auto capacity = static_cast<std::size_t>(state.range(0));
  char text[255];
  std::size_t kept = 0;
  for (auto _ : state) {
    TextReader reader;
    if (!reader.Open(file.Path())) {
      state.SkipWithError("cannot open the sample file");
      return;
    }
    do {
      kept += reader.ReadLine(text, capacity);
    } while (!reader.AtEnd());
    benchmark::DoNotOptimize(kept);
  }
  state.SetBytesProcessed(state.iterations() * file.Bytes());
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kLines));
}
BENCHMARK(BM_ReadLine)->Arg(255)->Arg(80)->Unit(benchmark::kMillisecond);

}  // namespace
