/*
 * Computes the 128-bit SipHash of a byte string under a key given as two words. The key is mixed
 * into the four-word State, and each whole 8-byte little-endian block is absorbed with
 * compressionRounds rounds. The tail block is padded with the length's low byte on top, then two
 * finalization passes each yield one output word.
 */
#include "assets/siphash.h"

namespace ferrodoc {
namespace {

uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void rounds(int n) {
    for (int i = 0; i < n; ++i) round();
  }
};

uint64_t loadLittleEndian(const unsigned char* p, size_t n) {
  uint64_t value = 0;
  for (size_t i = 0; i < n; ++i) value |= static_cast<uint64_t>(p[i]) << (8 * i);
  return value;
}

}  // namespace

Hash128 sipHash128(std::string_view data, uint64_t k0, uint64_t k1, int compressionRounds,
                   int finalizationRounds) {
  State s{0x736f6d6570736575ULL ^ k0, 0x646f72616e646f6dULL ^ k1, 0x6c7967656e657261ULL ^ k0,
          0x7465646279746573ULL ^ k1};
  s.v1 ^= 0xee;  // the 128-bit form

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  const size_t length = data.size();
  const size_t whole = length - length % 8;
  for (size_t i = 0; i < whole; i += 8) {
    const uint64_t m = loadLittleEndian(bytes + i, 8);
    s.v3 ^= m;
    s.rounds(compressionRounds);
    s.v0 ^= m;
  }
  // For 13 bytes, whole is 8, and last holds the 5 remaining bytes low and 13 in its top byte;
  // only the length's low 8 bits survive the shift.
  const uint64_t last =
      (static_cast<uint64_t>(length) << 56) | loadLittleEndian(bytes + whole, length - whole);
  s.v3 ^= last;
  s.rounds(compressionRounds);
  s.v0 ^= last;

  s.v2 ^= 0xee;
  s.rounds(finalizationRounds);
  const uint64_t h1 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  s.v1 ^= 0xdd;
  s.rounds(finalizationRounds);
  const uint64_t h2 = s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
  return {h1, h2};
}

}  // namespace ferrodoc
