// OutputChannel writes of listing rows to /dev/null: a changed pair's row
// (line number, 34 characters, divider, the other half) and a rule of box
// characters, through a screen channel (code page 437 shown as UTF-8, LF)
// and a file channel (raw bytes, CR LF).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.hpp"
#include "platform/output_channel.hpp"

namespace {

constexpr std::string_view kHalf1 = "total amount of the customer recor";
constexpr std::string_view kHalf2 = "total amount of the customer order";

OutputChannel::Kind KindOf(const benchmark::State& state) {
  return state.range(0) == 0 ? OutputChannel::Kind::kScreen : OutputChannel::Kind::kFile;
}

void WritePairRow(OutputChannel& channel, std::int64_t number) {
  WriteNumberRightJustified(channel, number, 5);
  channel.WriteByte(' ');
  channel.Write(kHalf1);
  WriteRightJustified(channel, "\xB3", 34 - static_cast<std::int64_t>(kHalf1.size()));
  WriteNumberRightJustified(channel, number, 5);
  channel.WriteByte(' ');
  channel.Write(kHalf2);
  channel.WriteLineEnd();
}

void WriteRuleRow(OutputChannel& channel) {
  static const std::string rule = [] {
    std::string text(79, '\xC4');
    text[39] = '\xC5';
    return text;
  }();
  channel.Write(rule);
  channel.WriteLineEnd();
}

template <typename Row>
void WriteRows(benchmark::State& state, Row row) {
  OutputChannel channel;
  int fd = OpenOutputFile("/dev/null");
  if (fd < 0) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  channel.Attach(fd, KindOf(state), "/dev/null");
  std::int64_t number = 0;
  for (auto _ : state) row(channel, ++number);
  channel.Close();
  state.SetItemsProcessed(state.iterations());
  state.SetLabel(state.range(0) == 0 ? "screen" : "file");
}

void BM_ListingPairRow(benchmark::State& state) {
  WriteRows(state, [](OutputChannel& channel, std::int64_t n) { WritePairRow(channel, n); });
}

void BM_ListingRuleRow(benchmark::State& state) {
  WriteRows(state, [](OutputChannel& channel, std::int64_t) { WriteRuleRow(channel); });
}

BENCHMARK(BM_ListingPairRow)->Arg(0)->Arg(1)->ArgName("file");
BENCHMARK(BM_ListingRuleRow)->Arg(0)->Arg(1)->ArgName("file");

}  // namespace
