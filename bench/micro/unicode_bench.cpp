// DisplayWidth and character-by-character decoding of typical lines in
// utf-8: all ASCII (the common case, which must cost no table look-up),
// with accented letters, and in CJK ideographs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bench/micro/sample_text.hpp"
#include "platform/unicode.hpp"

namespace {

// The sample lines, with every "e" as "é" (1) or every word as "日本" (2).
std::vector<std::string> Lines(std::int64_t kind) {
  std::vector<std::string> lines = SampleLines(10'000);
  if (kind == 0) return lines;
  for (std::string& line : lines) {
    std::string changed;
    for (char c : line) {
      if (kind == 1 && c == 'e') {
        changed += "\u00E9";
      } else if (kind == 2 && c >= 'a' && c <= 'z') {
        if (changed.empty() || changed.back() == ' ') changed += "\u65E5\u672C";
      } else {
        changed += c;
      }
    }
    line = changed;
  }
  return lines;
}

const char* Label(std::int64_t kind) {
  return kind == 0 ? "ascii" : kind == 1 ? "accented" : "cjk";
}

template <typename Measure>
void OverLines(benchmark::State& state, Measure measure) {
  std::vector<std::string> lines = Lines(state.range(0));
  std::int64_t bytes = 0;
  for (const std::string& line : lines) bytes += static_cast<std::int64_t>(line.size());
  for (auto _ : state) {
    std::size_t total = 0;
    for (const std::string& line : lines) total += measure(line);
    benchmark::DoNotOptimize(total);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetLabel(Label(state.range(0)));
}

void BM_DisplayWidth(benchmark::State& state) {
  OverLines(state, [](std::string_view line) { return DisplayWidth(line); });
}

// As the marks step through a line: one character at a time.
void BM_DecodeEachChar(benchmark::State& state) {
  OverLines(state, [](std::string_view line) {
    std::size_t width = 0;
    for (std::size_t at = 0; at < line.size();) {
      Utf8Char c = DecodeUtf8(line, at);
      width += static_cast<std::size_t>(CharWidth(c));
      at += c.length;
    }
    return width;
  });
}

BENCHMARK(BM_DisplayWidth)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_DecodeEachChar)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
