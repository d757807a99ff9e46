#pragma once
// The build-time half of the asset table: page folder in, table source and blob out.
// Split from main.cpp so the tests can run it on folders of their own.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "assets/asset_table.h"
#include "util/expected.h"

namespace ferrodoc::embed {

struct PageFile {
  std::string key;    // "/" + path relative to the folder, "/" between folders
  std::string bytes;  // as read
};

struct EmbeddedAsset {
  std::string key;
  std::string stream;  // one Brotli stream
};

struct InlineEntry {
  std::string key;                  // an HTML asset
  std::vector<std::string> hashes;  // its inline scripts, in document order
};

// Everything the table source holds, maps already in slot order.
struct TableModel {
  uint64_t hashKey = 0;
  std::vector<Displacement> displacements;
  std::vector<EmbeddedAsset> assets;
  std::vector<std::string> scriptHashes;  // ascending byte order
  uint64_t inlineHashKey = 0;
  std::vector<Displacement> inlineDisplacements;
  std::vector<InlineEntry> inlineEntries;
};

struct PerfectHash {
  uint64_t hashKey = 0;
  std::vector<Displacement> displacements;
  std::vector<size_t> slotOf;  // slotOf[i]: where keys[i] is stored
};

// Every file under `folder`, sorted by key; a top-level ".stamp" is left out.
Expected<std::vector<PageFile>> readPageFolder(const std::filesystem::path& folder);

// The inline-script map has one displacement pair; a single bucket can only be spread over
// a handful of slots, so a folder with more pages than this gets one pair per five.
inline constexpr size_t kMostKeysForOnePair = 8;

// Hash key and displacements under which every key lands on its own slot.
// Deterministic: the same keys always give the same parameters.
Expected<PerfectHash> buildPerfectHash(std::span<const std::string> keys, size_t pairCount);

// "'sha256-<base64>'" of the bytes.
std::string scriptHash(std::string_view bytes);

// Text of each inline <script> element (one without a src attribute), in order.
std::vector<std::string_view> inlineScripts(std::string_view html);

// Brotli, quality 11, 22-bit window.
std::string compress(std::string_view bytes);

Expected<TableModel> buildTableModel(const std::vector<PageFile>& files);

struct GeneratedFiles {
  std::string tableSource;  // asset_table.cpp
  std::string assembly;     // asset_blob.S
  std::string blob;         // asset_blob.bin
};

GeneratedFiles renderTable(const TableModel& model, const std::filesystem::path& blobPath);

// Writes only when the content differs; true when it wrote.
Expected<bool> writeIfChanged(const std::filesystem::path& path, std::string_view content);

// The whole run: read, build, render, write into `outdir`.
Expected<TableModel> generate(const std::filesystem::path& webdir,
                              const std::filesystem::path& outdir);

}  // namespace ferrodoc::embed
