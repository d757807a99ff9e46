// The generator's core on small folders made here, read back through the real lookup and
// serving code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "assets/serve.h"

// ferrodoc-embed is an executable of its own; its core is compiled into the tests here.
#include "embed.h"

namespace ferrodoc {
namespace {
namespace fs = std::filesystem;
using namespace std::literals;

// A fresh folder created with mkdtemp under the system temp directory, removed with everything in
// it when the object is destroyed; removal errors are ignored.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ferrodoc-embed-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  void write(const fs::path& relative, std::string_view bytes) const {
    // Creates any missing parent folders first, so a nested relative path such as
    // "assets/sub/b.mjs" can be written in one call.
    fs::create_directories((path_ / relative).parent_path());
    std::ofstream out(path_ / relative, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path path_;
};

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// An EmbeddedAssetTable over a model held in memory, laid out as the generated source is.
class LiveTable {
 public:
  // Entries, hash lists and inline entries all point into model_ and into this object's own
  // vectors, the way the generated source points into its own arrays.
  explicit LiveTable(embed::TableModel model) : model_(std::move(model)) {
    for (const auto& a : model_.assets)
      entries_.push_back({a.key.data(), a.key.size(),
                          reinterpret_cast<const unsigned char*>(a.stream.data()),
                          a.stream.size()});
    for (const auto& h : model_.scriptHashes) hashes_.push_back({HashKind::Script, h});
    // lists_ gets its final size before any InlineHashEntry refers to it, so no later push can
    // move an inner list out from under a view.
    lists_.resize(model_.inlineEntries.size());
    for (size_t i = 0; i < model_.inlineEntries.size(); ++i) {
      for (const auto& h : model_.inlineEntries[i].hashes)
        lists_[i].push_back({HashKind::Script, h});
      const std::string& key = model_.inlineEntries[i].key;
      inline_.push_back({key.data(), key.size(), lists_[i]});
    }
    table_ = {model_.hashKey,       model_.displacements,       entries_, hashes_,
              model_.inlineHashKey, model_.inlineDisplacements, inline_};
  }
  const EmbeddedAssetTable& table() const { return table_; }
  // Mutable so a test can damage streams. Edits are not reflected in table_; the damage test
  // builds a fresh LiveTable from the edited model.
  embed::TableModel& model() { return model_; }

 private:
  embed::TableModel model_;
  std::vector<AssetEntry> entries_;
  std::vector<ScriptHash> hashes_;
  std::vector<std::vector<ScriptHash>> lists_;
  std::vector<InlineHashEntry> inline_;
  EmbeddedAssetTable table_{};
};

// Reports a failure through EXPECT and returns null, so the caller's ASSERT_TRUE(live) stops the
// test.
std::unique_ptr<LiveTable> tableOf(const TempDir& dir) {
  auto files = embed::readPageFolder(dir.path());
  EXPECT_TRUE(files) << (files ? "" : files.error());
  if (!files) return nullptr;
  auto model = embed::buildTableModel(*files);
  EXPECT_TRUE(model) << (model ? "" : model.error());
  if (!model) return nullptr;
  return std::make_unique<LiveTable>(std::move(*model));
}

// One external script, two inline scripts (one with an upper-case tag and a type attribute), and
// one inside an HTML comment that must not count.
constexpr std::string_view kPage =
    "<!doctype html>\n<html><head>\n"
    "<script src=\"assets/a.js\"></script>\n"
    "<SCRIPT type=\"module\">alert(1)</SCRIPT>\n"
    "<!-- <script>commented out</script> -->\n"
    "<script>console.log(\"inline\")\n</script>\n"
    "</head><body></body></html>\n";
constexpr std::string_view kAlertHash = "'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI='";
constexpr std::string_view kConsoleHash = "'sha256-hiex2E6Q4xCDXaZm2YP8MJcBTb4/O8qlrxNsgk33Aas='";

// guide.html sits beside guide/index.html to show which of the two wins; the top-level and nested
// .stamp files and the empty and binary files each exercise an edge case.
void writeSite(const TempDir& dir) {
  dir.write("index.html", kPage);
  dir.write("docs/index.html", "<!doctype html><p>docs</p>");
  dir.write("about.html", "<!doctype html><p>about</p>");
  dir.write("guide.html", "<!doctype html><p>guide page</p>");
  dir.write("guide/index.html", "<!doctype html><p>guide folder</p>");
  dir.write("assets/a.js", "var a = 1;\n");
  dir.write("assets/sub/b.mjs", "export const b = 2;\n");
  dir.write("assets/c.css", "body { color: red }\n");
  dir.write("assets/empty.txt", "");
  dir.write("assets/binary.dat", "\0\x01\x02\xff\0"sv);
  dir.write(".stamp", "");
  dir.write("assets/.stamp", "kept: only the top-level marker is skipped");
}

TEST(Generator, ReadsEveryFileButTheTopLevelStamp) {
  TempDir dir;
  writeSite(dir);
  auto files = embed::readPageFolder(dir.path());
  ASSERT_TRUE(files) << files.error();
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // Keys get a leading slash and come in sorted order. Only the top-level .stamp is skipped; the
  // one under assets is kept.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"/about.html", "/assets/.stamp", "/assets/a.js",
                                      "/assets/binary.dat", "/assets/c.css", "/assets/empty.txt",
                                      "/assets/sub/b.mjs", "/docs/index.html", "/guide.html",
                                      "/guide/index.html", "/index.html"}));
  // Index 3 is binary.dat: its NUL and 0xff bytes must come back unchanged.
  EXPECT_EQ((*files)[3].bytes, "\0\x01\x02\xff\0"sv);
}

TEST(Generator, RefusesAMissingOrEmptyFolderAndWritesNothing) {
  TempDir dir;
  // "empty" is made by writing a file and then removing it, which leaves behind a folder that
  // holds nothing.
  dir.write("only/.stamp", "");
  dir.write("empty/.keep-me-not", "");
  fs::remove(dir.path() / "empty/.keep-me-not");
  dir.write("stamp-only/.stamp", "");
  dir.write("a-file", "x");
  struct Case {
    fs::path folder;
    std::string_view message;
  };
  const Case cases[] = {
      {dir.path() / "missing", "does not exist"},
      {dir.path() / "empty", "holds no files"},
      {dir.path() / "stamp-only", "holds no files"},
      {dir.path() / "a-file", "is not a folder"},
  };
  for (const Case& c : cases) {
    const fs::path out = dir.path() / "out";
    auto result = embed::generate(c.folder, out);
    ASSERT_FALSE(result) << c.folder;
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
    // Every error message names the folder it was about, and the output folder must not be
    // created.
    EXPECT_NE(result.error().find(c.folder.string()), std::string::npos) << result.error();
    EXPECT_FALSE(fs::exists(out));
  }
}

TEST(Generator, TableServesEveryFileWithItsHashes) {
  TempDir dir;
  writeSite(dir);
  auto live = tableOf(dir);
  ASSERT_TRUE(live);
  const EmbeddedAssetTable& table = live->table();

  auto files = embed::readPageFolder(dir.path());
  ASSERT_TRUE(files);
  for (const auto& f : *files) {
    const auto bytes = lookupAsset(table, f.key);
    ASSERT_TRUE(bytes) << f.key;
    // Every file comes back through the real lookup byte for byte, including the empty and binary
    // ones.
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), f.bytes) << f.key;
  }

  // Script files only, sorted by text.
  std::vector<std::string> expected = {embed::scriptHash("var a = 1;\n"),
                                       embed::scriptHash("export const b = 2;\n")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(live->model().scriptHashes, expected);

  // Every HTML file has an inline entry; the list holds its inline scripts in order.
  const auto texts = [&](std::string_view key) {
    std::vector<std::string> out;
    for (const ScriptHash& h : scriptHashesFor(table, key)) out.emplace_back(h.text);
    return out;
  };
  std::vector<std::string> withInline = expected;
  withInline.emplace_back(kAlertHash);
  withInline.emplace_back(kConsoleHash);
  // A page's list is the shared file hashes first and then its own inline scripts in document
  // order; the commented-out script is absent.
  EXPECT_EQ(texts("/index.html"), withInline);
  EXPECT_EQ(texts("/docs/index.html"), expected);
  // A key that is not a page still gets the shared hashes.
  EXPECT_EQ(texts("/assets/a.js"), expected);
  // Five HTML files give five inline entries on a single displacement pair.
  EXPECT_EQ(table.inlineEntries.size(), 5u);
  EXPECT_EQ(table.inlineDisplacements.size(), 1u);
}

TEST(Generator, ServingFallsBackThroughFolderIndexAndPolicyCarriesInlineHashes) {
  TempDir dir;
  writeSite(dir);
  auto live = tableOf(dir);
  ASSERT_TRUE(live);
  ServeSettings settings;
  settings.policy = "script-src 'self'; style-src 'self'";
  settings.unmodifiable = {"style-src"};

  // The key, then key + ".html", then key + "/index.html", then the page document.
  struct Case {
    std::string_view url, body;
  };
  // "guide" finds guide.html before guide/index.html, and "guide/index" reaches the folder page by
  // adding ".html". A missing path, or one ending in "..", gets the page document.
  const Case cases[] = {
      {"ferrodoc://app/about", "<!doctype html><p>about</p>"},
      {"ferrodoc://app/about/", "<!doctype html><p>about</p>"},
      {"ferrodoc://app/guide", "<!doctype html><p>guide page</p>"},
      {"ferrodoc://app/guide/index", "<!doctype html><p>guide folder</p>"},
      {"ferrodoc://app/docs", "<!doctype html><p>docs</p>"},
      {"ferrodoc://app/docs/", "<!doctype html><p>docs</p>"},
      {"ferrodoc://app/docs/missing", kPage},
      {"ferrodoc://app/docs/..", kPage},
  };
  for (const Case& c : cases) {
    const AssetResponse r = serveAsset(live->table(), c.url, settings);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body) << c.url;
    EXPECT_EQ(*r.header("Content-Type"), "text/html");
    ASSERT_NE(r.header("Content-Security-Policy"), nullptr) << c.url;
    // Only the page document has inline scripts; the other pages get the shared hashes.
    EXPECT_EQ(r.header("Content-Security-Policy")->find("sha256-bhHH") != std::string::npos,
              c.body == kPage)
        << c.url;
  }

  // The type comes from the requested path, not from the key that answered.
  const AssetResponse icon = serveAsset(live->table(), "ferrodoc://app/missing.svg", settings);
  EXPECT_EQ(std::string(icon.body.begin(), icon.body.end()), kPage);
  // The page's bytes answer the missing .svg, yet the type is still image/svg+xml.
  EXPECT_EQ(*icon.header("Content-Type"), "image/svg+xml");

  const AssetResponse page = serveAsset(live->table(), "ferrodoc://app/", settings);
  const std::string policy = *page.header("Content-Security-Policy");
  // The inline hashes end script-src, and the unmodifiable style-src follows exactly as given.
  EXPECT_TRUE(policy.ends_with(std::string(kAlertHash) + " " + std::string(kConsoleHash) +
                               "; style-src 'self'"))
      << policy;

  const AssetResponse empty =
      serveAsset(live->table(), "ferrodoc://app/assets/empty.txt", settings);
  // An empty file is still found: status 200, no body, typed text/plain.
  EXPECT_EQ(empty.status, 200);
  EXPECT_TRUE(empty.body.empty());
  EXPECT_EQ(*empty.header("Content-Type"), "text/plain");
}

TEST(Generator, AnUndecodableStreamCountsAsMissing) {
  TempDir dir;
  writeSite(dir);
  auto live = tableOf(dir);
  ASSERT_TRUE(live);
  for (auto& asset : live->model().assets) {
    if (asset.key == "/assets/c.css")
      asset.stream = asset.stream.substr(0, asset.stream.size() / 2);
    if (asset.key == "/assets/a.js") asset.stream += "trailing";
  }
  LiveTable damaged(live->model());
  EXPECT_FALSE(lookupAsset(damaged.table(), "/assets/c.css"));
  EXPECT_FALSE(lookupAsset(damaged.table(), "/assets/a.js"));
  // With default settings the damaged stylesheet is answered by the page document, typed text/html
  // because that is what was served.
  const AssetResponse r = serveAsset(damaged.table(), "ferrodoc://app/assets/c.css", {});
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(std::string(r.body.begin(), r.body.end()), kPage);
  EXPECT_EQ(*r.header("Content-Type"), "text/html");
}

TEST(Generator, WithoutAPageDocumentMissesAnswer500) {
  TempDir dir;
  dir.write("assets/c.css", "body {}");
  auto live = tableOf(dir);
  ASSERT_TRUE(live);
  // With no HTML file there are no inline entries, and scriptHashesFor returns nothing even for
  // "/index.html".
  EXPECT_TRUE(live->table().inlineEntries.empty());
  EXPECT_TRUE(scriptHashesFor(live->table(), "/index.html").empty());
  struct Case {
    std::string_view url, body;
  };
  const Case cases[] = {
      {"ferrodoc://app/", "asset not found: index.html"},
      {"ferrodoc://app/no%20such/file.css?x", "asset not found: no such/file.css"},
      {"ferrodoc://app/a/../b", "asset not found: a/../b"},
  };
  for (const Case& c : cases) {
    const AssetResponse r = serveAsset(live->table(), c.url, {});
    EXPECT_EQ(r.status, 500) << c.url;
    EXPECT_EQ(std::string(r.body.begin(), r.body.end()), c.body);
    EXPECT_EQ(*r.header("Content-Type"), "text/plain");
    // Even with default settings the answer names the page origin, and it carries no policy.
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "ferrodoc://app");
    EXPECT_EQ(r.header("Content-Security-Policy"), nullptr);
  }
}

// Twelve pages, so the inline table is built with more than one displacement pair, yet each page
// must still find its own single hash.
TEST(Generator, ManyPagesEachGetTheirOwnInlineHashes) {
  TempDir dir;
  for (int i = 0; i < 12; ++i)
    dir.write("p" + std::to_string(i) + ".html", "<script>page " + std::to_string(i) + "</script>");
  auto live = tableOf(dir);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->table().inlineEntries.size(), 12u);
  for (int i = 0; i < 12; ++i) {
    const auto hashes = scriptHashesFor(live->table(), "/p" + std::to_string(i) + ".html");
    ASSERT_EQ(hashes.size(), 1u);
    EXPECT_EQ(hashes[0].text, embed::scriptHash("page " + std::to_string(i)));
  }
}

TEST(Generator, InlineScriptsAreTheOnesWithoutSrc) {
  struct Case {
    std::string_view html;
    std::vector<std::string_view> scripts;
  };
  // An attribute named exactly src, in any case, removes a script; data-src, a title holding
  // "src", and a quoted '>' do not. An unterminated script runs to the end of the text, and an
  // unterminated comment hides everything after it.
  const Case cases[] = {
      {"", {}},
      {"<p>no scripts</p>", {}},
      {"<script src=a.js></script>", {}},
      {"<script SRC='a.js'>ignored</script>", {}},
      {"<script>one</script><script>two</script>", {"one", "two"}},
      {"<script\ntype=module>m</script >", {"m"}},
      {"<ScRiPt>x</sCrIpT>", {"x"}},
      {"<script data-src=\"a.js\">kept</script>", {"kept"}},
      {"<script title=\"a > b\">t</script>", {"t"}},
      {"<script title='src'>t</script>", {"t"}},
      {"<script></script>", {""}},
      {"<!-- <script>no</script> --><script>yes</script>", {"yes"}},
      {"<scripts>not a script</scripts>", {}},
      {"<script>unterminated", {"unterminated"}},
      {"<script", {}},
      {"<!-- unterminated comment <script>no</script>", {}},
  };
  for (const Case& c : cases) {
    const auto found = embed::inlineScripts(c.html);
    EXPECT_EQ(std::vector<std::string_view>(found.begin(), found.end()), c.scripts) << c.html;
  }
  EXPECT_EQ(embed::scriptHash("alert(1)"), kAlertHash);
  // Even an empty script text gets a hash.
  EXPECT_EQ(embed::scriptHash(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
}

TEST(Generator, PerfectHashPlacesEveryKeyOnItsOwnSlot) {
  for (size_t n : {1u, 2u, 5u, 6u, 8u, 37u, 198u, 1000u}) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) keys.push_back("/assets/file-" + std::to_string(i) + ".bcmap");
    // Each size is tried with a single pair and with one pair per five keys, for example 1 and 8
    // for 37 keys.
    for (size_t pairs : {size_t{1}, (n + 4) / 5}) {
      // A single pair is skipped once n exceeds kMostKeysForOnePair.
      if (pairs == 1 && n > embed::kMostKeysForOnePair) continue;
      auto ph = embed::buildPerfectHash(keys, pairs);
      ASSERT_TRUE(ph) << n << ": " << ph.error();
      ASSERT_EQ(ph->displacements.size(), pairs);
      std::set<size_t> slots;
      for (size_t i = 0; i < n; ++i) {
        // The lookup's own index function must agree with slotOf from the builder, and the slots
        // must all differ.
        const size_t slot = perfectHashIndex(keys[i], ph->hashKey, pairs, ph->displacements, n);
        EXPECT_EQ(slot, ph->slotOf[i]);
        slots.insert(slot);
      }
      EXPECT_EQ(slots.size(), n) << "collisions among " << n << " keys";
      // A second build from the same keys must choose the same hash key and the same slots.
      auto again = embed::buildPerfectHash(keys, pairs);
      EXPECT_EQ(again->hashKey, ph->hashKey);
      EXPECT_EQ(again->slotOf, ph->slotOf);
    }
  }
  const std::vector<std::string> twins = {"/a", "/b", "/a"};
  // Duplicate keys cannot be placed, and zero displacement pairs is refused.
  EXPECT_FALSE(embed::buildPerfectHash(twins, 1));
  EXPECT_FALSE(embed::buildPerfectHash(std::vector<std::string>{"/a"}, 0));
}

TEST(Generator, OutputsAreDeterministicAndOnlyRewrittenWhenChanged) {
  TempDir dir, web;
  writeSite(web);
  // A newline and a trailing backslash in a file name. A generated line ending in a backslash
  // would join the next line to it, so a comment holding the name could swallow code.
  web.write("odd\nname\\", "a file name no comment may break");
  const fs::path out1 = dir.path() / "out1", out2 = dir.path() / "out2";
  ASSERT_TRUE(embed::generate(web.path(), out1));
  ASSERT_TRUE(embed::generate(web.path(), out2));
  for (const char* name : {"asset_table.cpp", "asset_blob.bin"})
    EXPECT_TRUE(readAll(out1 / name) == readAll(out2 / name)) << name << " differs between runs";

  const std::string assembly = readAll(out1 / "asset_blob.S");
  // The assembly puts the blob in read-only data through .incbin with an absolute path, and marks
  // the object as not needing an executable stack.
  EXPECT_NE(assembly.find(".section .rodata\n"), std::string::npos);
  EXPECT_NE(assembly.find(".incbin \"" + (fs::absolute(out1) / "asset_blob.bin").string() + "\""),
            std::string::npos)
      << assembly;
  EXPECT_NE(assembly.find(".section .note.GNU-stack,\"\",@progbits"), std::string::npos);

  std::istringstream lines(readAll(out1 / "asset_table.cpp"));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_FALSE(line.ends_with("\\")) << line;
    EXPECT_NE(line, "name\\");
  }

  // A second run with the same folder touches nothing.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const char* name : {"asset_table.cpp", "asset_blob.S", "asset_blob.bin"})
    fs::last_write_time(out1 / name, old);
  ASSERT_TRUE(embed::generate(web.path(), out1));
  for (const char* name : {"asset_table.cpp", "asset_blob.S", "asset_blob.bin"})
    EXPECT_EQ(fs::last_write_time(out1 / name), old) << name << " was rewritten";

  // Same-length edit: offsets stay, but the assembly must change so its object is rebuilt.
  web.write("assets/c.css", "body { color: tan }\n");
  ASSERT_TRUE(embed::generate(web.path(), out1));
  EXPECT_NE(fs::last_write_time(out1 / "asset_blob.bin"), old);
  EXPECT_NE(readAll(out1 / "asset_blob.S"), assembly);
  // The temporary file for the assembly must not be left behind.
  EXPECT_FALSE(fs::exists(out1 / "asset_blob.S.tmp"));
}

}  // namespace
}  // namespace ferrodoc
