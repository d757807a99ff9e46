// The generated table against the staged page folder it was made from.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_table.h"

namespace ferrodoc {
namespace {
namespace fs = std::filesystem;
using namespace std::string_view_literals;

// One staged file: its table key ("/" plus the forward-slash relative path) and its raw bytes.
struct StagedFile {
  std::string key;
  std::string bytes;
};

std::vector<StagedFile> stagedFiles() {
  std::vector<StagedFile> files;
  const fs::path root = FERRODOC_WEB_DIR;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = entry.path().lexically_relative(root);
    // The .stamp file at the root is not part of the table.
    if (relative == ".stamp") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // generic_string keeps the separators as "/" on every platform, the form the table's keys use.
    files.push_back({"/" + relative.generic_string(), std::move(bytes).str()});
  }
  return files;
}

std::string asText(const std::vector<unsigned char>& bytes) { return {bytes.begin(), bytes.end()}; }

// SHA-256 of the bytes, base64 with padding, wrapped as 'sha256-...'. The 32-byte digest becomes
// 44 characters, which fits the 64-byte buffer along with the NUL that EVP_EncodeBlock writes.
std::string cspHashOf(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char base64[64];
  const int n = EVP_EncodeBlock(base64, digest, static_cast<int>(length));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), n) + "'";
}

bool isScript(std::string_view key) { return key.ends_with(".js") || key.ends_with(".mjs"); }

TEST(AssetTable, EveryStagedFileDecodesToItsBytes) {
  const auto& table = embeddedAssetTable();
  const auto files = stagedFiles();
  ASSERT_FALSE(files.empty());
  // Equal counts, plus every staged key found below, mean the table has no extra entries.
  EXPECT_EQ(table.entries.size(), files.size());
  for (const StagedFile& f : files) {
    const auto bytes = lookupAsset(table, f.key);
    ASSERT_TRUE(bytes.has_value()) << f.key;
    EXPECT_TRUE(asText(*bytes) == f.bytes) << f.key << " decodes to other bytes";
  }
}

TEST(AssetTable, PerfectHashSendsEveryKeyToItsOwnSlot) {
  const auto& table = embeddedAssetTable();
  // One displacement per five entries, rounded up: 12 entries give (12 + 4) / 5 = 3.
  EXPECT_EQ(table.displacements.size(), (table.entries.size() + 4) / 5);
  for (size_t i = 0; i < table.entries.size(); ++i) {
    EXPECT_EQ(
        perfectHashIndex(table.entries[i].keyView(), table.hashKey, table.displacements.size(),
                         table.displacements, table.entries.size()),
        i)
        << table.entries[i].keyView();
  }
  ASSERT_EQ(table.inlineDisplacements.size(), 1u);
  for (size_t i = 0; i < table.inlineEntries.size(); ++i) {
    const auto& e = table.inlineEntries[i];
    // The inline table is hashed with its own key and a single displacement.
    EXPECT_EQ(perfectHashIndex({e.key, e.keyLength}, table.inlineHashKey, 1,
                               table.inlineDisplacements, table.inlineEntries.size()),
              i);
  }
}

// The stored streams carry a 22-bit window: WBITS sits in the first bits, 1 then 5.
TEST(AssetTable, EveryStreamUsesA22BitWindow) {
  for (const AssetEntry& e : embeddedAssetTable().entries) {
    // A stream must be non-empty for its first byte to be read.
    ASSERT_GT(e.dataLength, 0u);
    EXPECT_EQ(e.data[0] & 0x0F, 0x0B) << e.keyView();
  }
}

TEST(AssetTable, AbsentKeysGiveNothing) {
  const auto& table = embeddedAssetTable();
  // Lookup is exact. A different case, a trailing or doubled slash, a missing leading "/", an
  // embedded NUL and a prefix of a real key all miss, and ".." is not resolved.
  for (std::string_view key : std::initializer_list<std::string_view>{
           "", "/", "index.html", "/INDEX.HTML", "/index.html/", "/index.htm", "//index.html",
           "/index.html\0"sv, "/assets", "/assets/", "/../index.html", "/assets/app.cs",
           "/assets/app.css.map", "\\index.html"}) {
    EXPECT_FALSE(lookupAsset(table, key).has_value()) << key;
  }
}

TEST(AssetTable, ScriptHashesAreTheDecodedScriptsSorted) {
  const auto& table = embeddedAssetTable();
  std::vector<std::string> expected;
  for (const StagedFile& f : stagedFiles())
    if (isScript(f.key)) expected.push_back(cspHashOf(f.bytes));
  // Sorted because the table stores its hashes sorted, so the lists compare element by element.
  std::sort(expected.begin(), expected.end());

  std::vector<std::string> stored;
  for (const ScriptHash& h : table.cspScriptHashes) {
    EXPECT_EQ(h.kind, HashKind::Script);
    // "'sha256-" is 8 characters, plus 44 base64 characters, plus the closing "'", for 53 in all.
    EXPECT_EQ(h.text.size(), 53u) << h.text;
    stored.emplace_back(h.text);
  }
  EXPECT_EQ(stored, expected);

  // And against the table's own decoded bytes, as served.
  std::set<std::string> decoded;
  for (const AssetEntry& e : table.entries) {
    if (!isScript(e.keyView())) continue;
    const auto bytes = lookupAsset(table, e.keyView());
    ASSERT_TRUE(bytes);
    decoded.insert(cspHashOf(asText(*bytes)));
  }
  // A second check against the bytes lookupAsset decodes. A set is used because order was already
  // checked above.
  EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()), decoded);
}

TEST(AssetTable, PageGetsTheScriptHashesAndNoInlineOnes) {
  const auto& table = embeddedAssetTable();
  const std::vector<ScriptHash> stored(table.cspScriptHashes.begin(), table.cspScriptHashes.end());
  const auto texts = [](const std::vector<ScriptHash>& hashes) {
    std::vector<std::string_view> out;
    for (const ScriptHash& h : hashes) out.push_back(h.text);
    return out;
  };
  // The page document has no inline script; a key without an entry gets the shared list too.
  for (std::string_view key : {"/index.html", "/missing.html", "", "/assets/app.js"})
    EXPECT_EQ(texts(scriptHashesFor(table, key)), texts(stored)) << key;

  ASSERT_EQ(table.inlineEntries.size(), 1u);
  EXPECT_EQ(std::string_view(table.inlineEntries[0].key, table.inlineEntries[0].keyLength),
            "/index.html");
  // The page's inline entry holds no hashes, so nothing is added beyond the shared list.
  EXPECT_TRUE(table.inlineEntries[0].hashes.empty());
}

}  // namespace
}  // namespace ferrodoc
