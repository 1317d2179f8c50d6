// The look-ahead search on a loaded window: FirstMatchingSlot (through the
// window's index) against a plain loop that compares slot after slot.
// Arguments: the number of slots searched, and whether the text is there
// (in the last slot searched) or not.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bench/micro/sample_text.hpp"
#include "engine/line_windows.hpp"

namespace {

constexpr std::int32_t kFilled = 4999;

// A window whose every slot has been read, based at line 1.
struct LoadedWindow {
  std::vector<WindowLine> lines;
  LineWindow window;
  std::int64_t base = 1;
  bool at_end = true;
  std::int64_t last_line_no = kFilled;

  LoadedWindow() : lines(kFilled) {
    std::vector<std::string> texts = SampleLines(kFilled);
    for (std::int32_t k = 1; k <= kFilled; ++k) {
      const std::string& text = texts[static_cast<std::size_t>(k - 1)];
      WindowLine& line = lines[static_cast<std::size_t>(k - 1)];
      line.length = static_cast<std::uint8_t>(std::min<std::size_t>(text.size(), kWindowLineLength));
      std::memcpy(line.text, text.data(), line.length);
    }
    window.ring = lines.data();
    window.ring_size = window.filled = kFilled;
    window.complete = true;
    window.hashes = AllocateZeroed<std::uint64_t>(kFilled);
    window.signatures = AllocateZeroed<std::uint64_t>(kFilled);
    for (std::int32_t k = 0; k < kFilled; ++k) {
      const WindowLine& line = lines[static_cast<std::size_t>(k)];
      window.signatures[static_cast<std::size_t>(k)] = SlotSignature(line.text, line.length);
    }
    window.base = &base;
    window.at_end = &at_end;
    window.last_line_no = &last_line_no;
    Forget();
  }
  // As after a fresh load: nothing indexed yet.
  void Forget() {
    window.index.Reset(kFilled);
    window.indexed = 0;
  }
};

LoadedWindow& Loaded() {
  static LoadedWindow* loaded = new LoadedWindow;
  return *loaded;
}

std::int32_t PlainSearch(const LineWindow& window, std::string_view text, std::int32_t first,
                         std::int32_t last) {
  for (std::int32_t k = first; k <= last; ++k) {
    if (SlotText(window, k) == text) return k;
  }
  return 0;
}

// The sought text and the searched range for the benchmark's arguments.
struct Probe {
  std::string text;
  std::int32_t first = 2;
  std::int32_t last = 2;
};

Probe MakeProbe(const benchmark::State& state) {
  Probe probe;
  probe.last = std::min<std::int32_t>(kFilled, 1 + static_cast<std::int32_t>(state.range(0)));
  probe.text = state.range(1) ? std::string(SlotText(Loaded().window, probe.last))
                              : std::string("no such line in the window");
  return probe;
}

void BM_FirstMatchingSlot(benchmark::State& state) {
  LineWindow& window = Loaded().window;
  Probe probe = MakeProbe(state);
  FirstMatchingSlot(window, probe.text, probe.first, probe.last, probe.first);  // indexes the range
  for (auto _ : state) {
    benchmark::DoNotOptimize(FirstMatchingSlot(window, probe.text, probe.first, probe.last, probe.first));
  }
}

// The first search after a fresh load also indexes the slots it looks at.
void BM_FirstMatchingSlotAfterLoad(benchmark::State& state) {
  LoadedWindow& loaded = Loaded();
  Probe probe = MakeProbe(state);
  for (auto _ : state) {
    loaded.Forget();
    benchmark::DoNotOptimize(FirstMatchingSlot(loaded.window, probe.text, probe.first, probe.last, probe.first));
  }
}

void BM_PlainLoop(benchmark::State& state) {
  const LineWindow& window = Loaded().window;
  Probe probe = MakeProbe(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PlainSearch(window, probe.text, probe.first, probe.last));
  }
}

// 300 slots: SearchFactor 5 for a line of 60 characters; 1500: option E;
// 4998: every slot after the current line.
void SearchArgs(benchmark::internal::Benchmark* b) {
  for (std::int64_t slots : {300, 1500, 4998}) {
    for (std::int64_t found : {0, 1}) b->Args({slots, found});
  }
  b->ArgNames({"slots", "found"});
}
BENCHMARK(BM_FirstMatchingSlot)->Apply(SearchArgs);
BENCHMARK(BM_FirstMatchingSlotAfterLoad)->Apply(SearchArgs);
BENCHMARK(BM_PlainLoop)->Apply(SearchArgs);

}  // namespace
