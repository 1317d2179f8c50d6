// What the libFuzzer entry points share: the input as bytes, and a broken
// invariant turned into a crash, so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

inline std::string_view FuzzInput(const std::uint8_t* data, std::size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

inline int AbortWhenBroken(const std::string& broken) {
  if (broken.empty()) return 0;
  std::fprintf(stderr, "broken invariant: %s\n", broken.c_str());
  std::abort();
}
