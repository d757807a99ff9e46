/*
 * Finds an embedded file by its key and returns its bytes decoded from Brotli, and gathers the
 * script hashes a page needs. Both lookups go through findEntry, which maps a key to one slot with
 * perfectHashIndex and then compares the key stored in that slot. A perfect hash places every
 * present key, but it also sends absent keys to some slot, so that comparison is what tells a
 * miss. lookupAsset decodes the slot's stream into a fresh vector. scriptHashesFor uses the
 * table's second, inline-hash map and appends its hashes after the shared list.
 */
#include "assets/asset_table.h"

#include <brotli/decode.h>

#include <memory>

#include "assets/siphash.h"

namespace ferrodoc {
namespace {

// Index of the entry whose key equals `key`, if any.
std::optional<size_t> findEntry(std::string_view key, uint64_t hashKey,
                                std::span<const Displacement> displacements, size_t entryCount,
                                auto keyAt) {
  // An empty map has no slot to test, and perfectHashIndex divides by both counts, so neither may
  // be zero there.
  if (entryCount == 0 || displacements.empty()) return std::nullopt;
  const size_t index =
      perfectHashIndex(key, hashKey, displacements.size(), displacements, entryCount);
  // Any key lands on some index, so a key that is not in the map shows up only as a different
  // stored key.
  if (keyAt(index) != key) return std::nullopt;
  return index;
}

std::optional<std::vector<unsigned char>> decodeBrotli(const unsigned char* data, size_t length) {
  // Owned by unique_ptr so that every return below frees the decoder.
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  // A decoder that cannot be created counts as an undecodable stream.
  if (!decoder) return std::nullopt;

  // The decoded size is not stored: start at the compressed size and grow. Output is taken from
  // the decoder's own window as it comes; handing it a too-small buffer instead is five times
  // slower.
  std::vector<unsigned char> out;
  out.reserve(length);
  size_t availableIn = length;
  const uint8_t* nextIn = data;
  // With no output buffer given, the decoder keeps what it produces in its own window, and
  // BrotliDecoderTakeOutput hands it over.
  size_t availableOut = 0;
  for (;;) {
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &availableIn, &nextIn, &availableOut, nullptr, nullptr);
    size_t n = 0;
    const uint8_t* chunk = BrotliDecoderTakeOutput(decoder.get(), &n);
    out.insert(out.end(), chunk, chunk + n);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // A complete stream must use up every input byte; anything left over rejects the whole
        // asset.
        if (availableIn != 0) return std::nullopt;  // bytes after the stream's end
        // Output still held by the decoder after success is drained before returning.
        while (BrotliDecoderHasMoreOutput(decoder.get())) {
          chunk = BrotliDecoderTakeOutput(decoder.get(), &n);
          out.insert(out.end(), chunk, chunk + n);
        }
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // The decoder has more to give: loop, take it, and go on.
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // truncated stream
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

}  // namespace

size_t perfectHashIndex(std::string_view key, uint64_t hashKey, size_t displacementCount,
                        std::span<const Displacement> displacements, size_t entryCount) {
  // g picks the displacement bucket from the high half of h1, and f1 and f2 are the low halves of
  // h1 and h2. With d1 = 3, d2 = 5, f1 = 2, f2 = 7 and 10 entries: position = 5 + 2*3 + 7 = 18,
  // index 18 % 10 = 8.
  const Hash128 h = sipHash128(key, 0, hashKey);
  const auto g = static_cast<uint32_t>(h.h1 >> 32);
  const auto f1 = static_cast<uint32_t>(h.h1);
  const auto f2 = static_cast<uint32_t>(h.h2);
  const Displacement& d = displacements[g % displacementCount];
  const uint32_t position = d.d2 + f1 * d.d1 + f2;  // wraps modulo 2^32
  return position % entryCount;
}

std::optional<std::vector<unsigned char>> lookupAsset(const EmbeddedAssetTable& table,
                                                      std::string_view key) {
  const auto index = findEntry(key, table.hashKey, table.displacements, table.entries.size(),
                               [&](size_t i) { return table.entries[i].keyView(); });
  if (!index) return std::nullopt;
  const AssetEntry& entry = table.entries[*index];
  // An entry found but undecodable gives nothing, the same as an absent key.
  return decodeBrotli(entry.data, static_cast<size_t>(entry.dataLength));
}

std::vector<ScriptHash> scriptHashesFor(const EmbeddedAssetTable& table, std::string_view key) {
  // The shared hashes are copied for every key, whether or not it has inline hashes of its own.
  std::vector<ScriptHash> hashes(table.cspScriptHashes.begin(), table.cspScriptHashes.end());
  const auto index = findEntry(key, table.inlineHashKey, table.inlineDisplacements,
                               table.inlineEntries.size(), [&](size_t i) {
                                 const InlineHashEntry& e = table.inlineEntries[i];
                                 return std::string_view(e.key, static_cast<size_t>(e.keyLength));
                               });
  // A key with no inline entry gets the shared list alone.
  if (index) {
    const auto& own = table.inlineEntries[*index].hashes;
    hashes.insert(hashes.end(), own.begin(), own.end());
  }
  return hashes;
}

}  // namespace ferrodoc
