#pragma once
// SipHash with 128-bit output, as published by its authors. The asset table uses the 1-3
// variant; the round counts are parameters so the published 2-4 vectors can check the core.
#include <cstdint>
#include <string_view>

namespace ferrodoc {

struct Hash128 {
  uint64_t h1;  // first eight output bytes, little-endian
  uint64_t h2;  // last eight output bytes, little-endian
};

Hash128 sipHash128(std::string_view data, uint64_t k0, uint64_t k1, int compressionRounds = 1,
                   int finalizationRounds = 3);

}  // namespace ferrodoc
