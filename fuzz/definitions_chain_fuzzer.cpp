/*
 * Runs the definitions chain check on one libFuzzer input and aborts when it reports a broken
 * invariant.
 */
#include "fuzz/fuzz_checks.hpp"
#include "fuzz/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return AbortWhenBroken(CheckDefinitionsChain(FuzzInput(data, size)));
}
