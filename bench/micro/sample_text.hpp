// Seeded sample lines for the micro-benchmarks: typical text lines of 0 to
// about 100 characters, each one different from the others.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

inline std::vector<std::string> SampleLines(std::size_t count, std::uint32_t seed = 1) {
  static const char* const kWords[] = {
      "total", "amount", "record", "the", "of", "customer", "a", "value", "line",
      "field", "return", "if", "else", "order", "date", "and", "to", "number"};
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<std::string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string line = std::to_string(i);
    std::size_t target = next() % 100;
    while (line.size() < target) {
      line += ' ';
      line += kWords[next() % (sizeof kWords / sizeof kWords[0])];
    }
    lines.push_back(line);
  }
  return lines;
}
