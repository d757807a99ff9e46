/*
 * Exercises two bridge gates: a WritablePaths registry, where admit records one absolute file path
 * and check later returns either its canonical form or the error "forbidden path: " followed by
 * the exact input, and the openerAllows predicate for URLs. A fresh registry refuses everything,
 * so each test must admit before it checks. TempDir supplies a real folder that canonical
 * resolution can reach. The URL table pins which schemes and shapes pass, and openerRefusal
 * supplies the message for a refused one.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bridge/scopes.h"

namespace ferrodoc {
namespace {

using test_support::TempDir;

namespace fs = std::filesystem;

// The accepted result is built on fs::canonical of the temp folder, so it matches even when the
// temp root itself sits behind a link.
TEST(ScopeWritable, OnlyTheAdmittedPathIsWritable) {
  TempDir dir;
  WritablePaths paths;
  const std::string chosen = dir / "report.pdf";
  EXPECT_FALSE(paths.check(chosen).ok());  // nothing before the dialog
  ASSERT_TRUE(paths.admit(chosen));

  auto ok = paths.check(chosen);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(*ok, (fs::canonical(dir.path()) / "report.pdf").string());
  // Lexically the same path.
  EXPECT_TRUE(paths.check(dir.path().string() + "//./report.pdf").ok());

  // Each entry differs from the admitted path in a way check must not smooth over: a trailing
  // slash, a '..' segment even when it resolves back to the same file, a relative or empty string,
  // the parent folder, or an embedded NUL that would cut the text down to the admitted name if
  // read as a C string.
  const std::string refused[] = {
      dir / "report.pdf.bak",                      // sibling
      dir / "other.pdf",                           // sibling
      dir / "REPORT.pdf",                          // case matters
      dir.path().string() + "/report.pdf/",        // as a folder
      dir.path().string() + "/x/../report.pdf",    // ".." even when it lands on it
      dir.path().string() + "/../" + dir.path().filename().string() + "/report.pdf",
      "report.pdf",                                // relative
      "",
      dir.path().string(),                         // its folder
      dir.path().string() + "/report.pdf" + std::string(1, '\0') + "x",
  };
  for (const auto& path : refused) {
    auto result = paths.check(path);
    ASSERT_FALSE(result.ok()) << path;
    // The error echoes the raw input, including the empty string and the embedded NUL.
    EXPECT_EQ(result.error(), "forbidden path: " + path);
  }
}

// Admit needs an absolute path to a file whose parent folder exists, with no '..' segment; a
// refused admission leaves check refusing the same path.
TEST(ScopeWritable, AdmitRefusesPathsItCannotPinDown) {
  TempDir dir;
  WritablePaths paths;
  for (const std::string& path :
       {std::string("relative.pdf"), std::string(""), dir / "../x.pdf", std::string("/"),
        dir.path().string() + "/missing/x.pdf", dir.path().string() + "/."}) {
    EXPECT_FALSE(paths.admit(path)) << path;
    EXPECT_FALSE(paths.check(path).ok()) << path;
  }
}

// Check resolves the path again on every call instead of reusing what admit saw, so the same text
// is refused once the link points at folder b.
TEST(ScopeWritable, AFolderLinkRetargetedAfterTheDialogIsRefused) {
  TempDir dir;
  fs::create_directory(dir.path() / "a");
  fs::create_directory(dir.path() / "b");
  fs::create_directory_symlink(dir.path() / "a", dir.path() / "link");
  WritablePaths paths;
  const std::string viaLink = dir / "link/out.pdf";
  ASSERT_TRUE(paths.admit(viaLink));
  auto before = paths.check(viaLink);
  ASSERT_TRUE(before.ok());
  EXPECT_EQ(*before, (fs::canonical(dir.path()) / "a/out.pdf").string());
  // The real folder's own path was never admitted, only the one the dialog gave.
  EXPECT_FALSE(paths.check(dir / "a/out.pdf").ok());

  fs::remove(dir.path() / "link");
  fs::create_directory_symlink(dir.path() / "b", dir.path() / "link");
  auto after = paths.check(viaLink);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), "forbidden path: " + viaLink);
}

// Four threads each admit and check 200 distinct names on one shared registry, and the last check
// confirms an entry made on another thread is still there after the joins.
TEST(ScopeWritable, SafeFromSeveralThreads) {
  TempDir dir;
  WritablePaths paths;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string path = dir / ("f" + std::to_string(t) + "-" + std::to_string(i));
        EXPECT_TRUE(paths.admit(path));
        EXPECT_TRUE(paths.check(path).ok());
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(paths.check(dir / "f3-199").ok());
}

// Only http or https, in any letter case, followed by '//' and a non-empty host passes; a bare
// port, a userinfo without a host, spaces, control bytes and look-alike schemes are refused.
TEST(ScopeOpener, HttpAndHttpsOnly) {
  struct Case { const char* url; bool allowed; };
  const Case cases[] = {
      {"https://example.com", true},
      {"http://example.com/a?b#c", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"HtTp://example.com:8080/x", true},
      {"https://user@example.com/", true},
      {"https://[::1]/", true},
      {"mailto:someone@example.com", false},
      {"tel:+123", false},
      {"javascript:alert(1)", false},
      {"JAVASCRIPT:alert(1)", false},
      {"file:///etc/passwd", false},
      {"ftp://example.com", false},
      {"data:text/html,hi", false},
      {"ferrodoc://app/index.html", false},
      {"httpx://example.com", false},
      {"https", false},
      {"https:", false},
      {"https:example.com", false},
      {"https:/example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://:443/", false},
      {"https://user@/", false},
      {" https://example.com", false},
      {"https://exa mple.com", false},
      {"https://example.com/\n", false},
      {"https://example.com/\x7f", false},
      {"//example.com", false},
      {"", false},
      {"1http://example.com", false},
      {"java\tscript:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(openerAllows(c.url), c.allowed) << c.url;
  EXPECT_EQ(openerRefusal("mailto:x@y"), "Not allowed to open url mailto:x@y");
}

}  // namespace
}  // namespace ferrodoc
