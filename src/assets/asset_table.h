#pragma once
// The page's files, Brotli-compressed inside the executable and found by a perfect hash.
// The generator in tools/embed writes the one instance, embeddedAssetTable().
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ferrodoc {

struct Displacement {
  uint32_t d1;
  uint32_t d2;
};

struct AssetEntry {
  const char* key;
  uint64_t keyLength;
  const unsigned char* data;  // one Brotli stream
  uint64_t dataLength;

  std::string_view keyView() const { return {key, static_cast<size_t>(keyLength)}; }
};

enum class HashKind { Script, Style };

struct ScriptHash {
  HashKind kind;
  std::string_view text;  // "'sha256-...='"
};

struct InlineHashEntry {
  const char* key;
  uint64_t keyLength;
  std::span<const ScriptHash> hashes;
};

struct EmbeddedAssetTable {
  uint64_t hashKey;
  std::span<const Displacement> displacements;
  std::span<const AssetEntry> entries;
  std::span<const ScriptHash> cspScriptHashes;  // sorted by text
  uint64_t inlineHashKey;
  std::span<const Displacement> inlineDisplacements;
  std::span<const InlineHashEntry> inlineEntries;
};

// The position a key hashes to in a perfect-hash map with these parameters (SipHash-1-3-128
// keyed 0 and hashKey; both counts non-zero). The caller still compares the stored key.
size_t perfectHashIndex(std::string_view key, uint64_t hashKey, size_t displacementCount,
                        std::span<const Displacement> displacements, size_t entryCount);

// Decoded bytes of the asset at `key`, or nothing (absent key or undecodable stream).
std::optional<std::vector<unsigned char>> lookupAsset(const EmbeddedAssetTable& table,
                                                      std::string_view key);

// CspScriptHashes in stored order, then the page's own inline-script hashes.
std::vector<ScriptHash> scriptHashesFor(const EmbeddedAssetTable& table, std::string_view key);

// The table generated from the staged page folder.
const EmbeddedAssetTable& embeddedAssetTable();

}  // namespace ferrodoc
