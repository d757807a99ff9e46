/*
 * Table-driven tests for the file-name, encoding, version and file-writing helpers. Each test
 * feeds a list of inputs to one function and checks its output, putting the input in the failure
 * message so a failing case can be found. The file-name tests pin down how path separators are
 * stripped and how long UTF-8 names are cut. The writeOut tests use real file descriptors,
 * including /dev/full and a read-only descriptor, to check both the bytes written and the errno
 * returned.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "app/invoke_key.h"
#include "temp_dir.h"
#include "util/file_name.h"
#include "util/semver.h"
#include "util/write_out.h"
#include "util/z85.h"

namespace ferrodoc {
namespace {

// Both '/' and '\\' count as separators. A leading run of '~' is dropped ("~~root" gives "root"),
// but one in the middle is kept ("a~b.pdf"). A last part that is "." or "..", or empty after a
// trailing separator, gives an empty result.
TEST(LastNamePart, KeepsOnlyWhatFollowsTheLastSeparator) {
  const std::pair<const char*, const char*> cases[] = {
      {"report.pdf", "report.pdf"},
      {"archive.tar.gz", "archive.tar.gz"},
      {"out file é.pdf", "out file é.pdf"},
      {".hidden", ".hidden"},
      {"..pdf", "..pdf"},
      {"~", ""},
      {"~x.pdf", "x.pdf"},
      {"~~root", "root"},
      {"a~b.pdf", "a~b.pdf"},
      {"~/..", ""},
      {"~.", ""},
      {"/home/u/.config/autostart/x.desktop", "x.desktop"},
      {"../x", "x"},
      {"../../../../etc/x", "x"},
      {"~/.x", ".x"},
      {"..\\..\\x.bat", "x.bat"},
      {"C:\\Users\\u\\x.pdf", "x.pdf"},
      {"a/b\\c", "c"},
      {"a\\b/c", "c"},
      {"//x", "x"},
      {"", ""},
      {".", ""},
      {"..", ""},
      {"/", ""},
      {"a/", ""},
      {"a/.", ""},
      {"a\\..", ""},
      {"/home/u/", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(lastNamePart(in), out) << in;
}

// A name past the file system's 255 bytes is cut at a character boundary, its extension kept;
// one that fits is left alone.
TEST(FileName, NameThatFitsCutsAtACharacterAndKeepsTheExtension) {
  const std::string cyrillic = "\xd0\x96";     // Ж, 2 bytes
  const std::string chinese = "\xe4\xb8\xad";  // 中, 3 bytes
  std::string long249;  // 249 bytes of both, as a user's file name may be
  while (long249.size() + 5 <= 249) long249 += cyrillic + chinese;
  while (long249.size() + 2 <= 249) long249 += cyrillic;
  // The first loop adds 49 five-byte pairs (245 bytes). The second adds two more 2-byte
  // characters: 247, then 249.
  ASSERT_EQ(long249.size(), 249u);
  // Walks the UTF-8 sequences, taking the length from the lead byte (0xE4 gives 3). It fails if a
  // sequence runs past the end or a following byte is not of the form 10xxxxxx, which is how a cut
  // in the middle of a character shows up.
  auto wholeCharacters = [](const std::string& s) {
    for (size_t i = 0; i < s.size();) {
      const unsigned char c = s[i];
      const size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      if (i + n > s.size()) return false;
      for (size_t j = 1; j < n; ++j)
        if ((static_cast<unsigned char>(s[i + j]) & 0xC0) != 0x80) return false;
      i += n;
    }
    return true;
  };
  struct Case {
    std::string in;
    std::string ending;  // what the result ends with
    size_t size;         // its length in bytes
  } cases[] = {
      {long249 + "-numbered.pdf", "-n.pdf", 255},
      {std::string(300, 'x') + ".JPG", "x.JPG", 255},
      {chinese + std::string(260, 'x'), "x", 255},                          // no extension
      {std::string(252, 'x') + chinese + ".pdf", "xxxx.pdf", 255},
      {std::string(260, 'x') + "." + std::string(260, 'y'), "x", 255},      // extension too long
      {std::string(85, 'x') + chinese + chinese + chinese + "a" + std::string(163, 'b') + "." +
           chinese,
       "b", 255},  // a dot without ASCII after it: no extension
      {"report.pdf", "report.pdf", 10},
      {std::string(255, 'x'), "x", 255},
  };
  // Example from the first case: 249 bytes plus "-numbered.pdf" is 262. Keeping ".pdf" leaves 251
  // bytes for the stem, so it ends "-n" and the total is 255.
  for (const Case& c : cases) {
    const std::string out = nameThatFits(c.in);
    EXPECT_LE(out.size(), kMaxNameBytes) << c.in;
    EXPECT_EQ(out.size(), c.size) << c.in;
    EXPECT_TRUE(out.ends_with(c.ending)) << out;
    EXPECT_TRUE(wholeCharacters(out)) << out;
  }
  // At a character boundary: one byte short of a whole character drops all of it.
  const std::string threes = [&] {
    std::string s;
    while (s.size() < 300) s += chinese;
    return s;
  }() + ".pdf";
  EXPECT_EQ(nameThatFits(threes).size(), 249u + 4u);  // 83 characters of 3 bytes, then ".pdf"
}

// Z85 turns every 4 bytes into 5 characters; an input length that is not a multiple of 4 gives
// nullopt, not a padded result.
TEST(Z85, PublishedTestVector) {
  const uint8_t bytes[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85Encode(bytes), "HelloWorld");
  const uint8_t zeros[4] = {};
  EXPECT_EQ(z85Encode(zeros), "00000");
  const uint8_t ones[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(z85Encode(ones), "%nSc0");
  const uint8_t odd[3] = {1, 2, 3};
  EXPECT_EQ(z85Encode(odd), std::nullopt);
}

// 20 Z85 characters carry 16 bytes. 50 calls must give 50 distinct keys.
TEST(InvokeKey, TwentyZ85CharactersNewEachTime) {
  std::set<std::string> keys;
  for (int i = 0; i < 50; ++i) {
    auto key = makeInvokeKey();
    ASSERT_TRUE(key.ok());
    ASSERT_EQ(key->size(), 20u);
    keys.insert(*key);
  }
  EXPECT_EQ(keys.size(), 50u);
}

// Numeric parts and numeric pre-release identifiers with leading zeros are refused, as are empty
// identifiers, a 'v' prefix, a fourth part and a number too large for the parser.
TEST(SemVer, ParsesValidAndRefusesInvalid) {
  struct Case { const char* text; bool valid; };
  const Case cases[] = {
      {"1.0.0", true},         {"0.0.0", true},          {"10.20.30", true},
      {"1.0.1-alpha", true},   {"1.0.0-alpha.1", true},  {"1.0.0-0.3.7", true},
      {"1.0.0+build.5", true}, {"1.0.0-rc.1+sha.5114f85", true},
      {"1.0", false},          {"1", false},             {"", false},
      {"v1.0.0", false},       {"01.0.0", false},        {"1.00.0", false},
      {"1.0.0-", false},       {"1.0.0-a..b", false},    {"1.0.0-01", false},
      {"1.0.0+", false},       {"1.0.0.0", false},       {"1.0.x", false},
      {"-1.0.0", false},       {"1.0.0 ", false},        {"99999999999999999999.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parseSemVer(c.text).has_value(), c.valid) << c.text;
  // The parsed version prints back unchanged, build metadata included.
  auto v = parseSemVer("1.2.3-rc.1+b7");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->toString(), "1.2.3-rc.1+b7");
}

TEST(SemVer, PrecedenceFollowsTheRules) {
  // Each is below the next: the order of semver.org's example, plus release lines around it.
  const char* ascending[] = {"0.9.9",         "1.0.0-alpha",      "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta",    "1.0.0-beta.2",
                             "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1-alpha",   "1.0.1",            "1.1.0",
                             "2.0.0",         "10.0.0"};
  // Checks both orders for each neighbouring pair, so a comparison that only works one way is
  // caught.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parseSemVer(ascending[i]), b = parseSemVer(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compareSemVer(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compareSemVer(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  // Build metadata plays no part in precedence, so these two compare equal.
  EXPECT_TRUE(compareSemVer(*parseSemVer("1.0.0+a"), *parseSemVer("1.0.0+b")) == 0);
}


// Reads the whole file in binary mode, so the bytes are compared exactly.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Every byte lands in order whatever the size and alignment, through the pipe or plainly,
// after bytes the file already had at its offset.
TEST(WriteOut, WritesEveryByteAtTheOffset) {
  test_support::TempDir dir;
  // 5 MiB plus 4099 bytes, so ranges can start and end off page boundaries.
  std::vector<uint8_t> source((size_t(5) << 20) + 4099);
  // Adding i >> 12 makes each 4 KiB block differ from the others, so a block written twice or in
  // the wrong place changes the file.
  for (size_t i = 0; i < source.size(); i++) source[i] = uint8_t(i * 131 + (i >> 12));
  struct Case { size_t from, size; int flags; };
  const Case cases[] = {
      {0, 0, 0},                          // nothing
      {3, 1, 0},                          // one byte
      {1, (size_t(256) << 10) - 1, 0},    // just under the pipe's threshold
      {7, size_t(1) << 20, 0},            // one pipe's worth, off a page boundary
      {4099, size_t(5) << 20, 0},         // many pipes' worth, ending mid-page
      {11, (size_t(3) << 20) + 5, O_APPEND},  // a file that takes no splice
  };
  for (const auto& c : cases) {
    // The file is unlinked before each case, so no bytes from an earlier case remain.
    const std::string path = dir / "out.bin";
    ::unlink(path.c_str());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | c.flags, 0600);
    ASSERT_GE(fd, 0);
    // The descriptor's offset is then 4, so the check also shows that writeOut writes at the
    // current offset and not from 0.
    ASSERT_EQ(::write(fd, "head", 4), 4);
    // Zero means success; the other test shows a failure returns the errno value.
    EXPECT_EQ(writeOut(fd, source.data() + c.from, c.size), 0) << c.size;
    ::close(fd);
    std::vector<uint8_t> want{'h', 'e', 'a', 'd'};
    want.insert(want.end(), source.begin() + c.from, source.begin() + c.from + c.size);
    EXPECT_TRUE(fileBytes(path) == want) << "size " << c.size << " flags " << c.flags;
  }
}

// /dev/full fails every write with ENOSPC. A small size and a 2 MiB size check both write paths.
TEST(WriteOut, ReportsTheFailuresErrno) {
  std::vector<uint8_t> source(size_t(2) << 20, 7);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  for (size_t size : {size_t(10), source.size()}) EXPECT_EQ(writeOut(full, source.data(), size), ENOSPC);
  ::close(full);
  test_support::TempDir dir;
  const std::string path = dir / "read-only.bin";
  std::ofstream(path) << "x";
  // Writing to a descriptor opened read-only fails with EBADF, whichever size is written.
  const int ro = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(ro, 0);
  for (size_t size : {size_t(10), source.size()}) EXPECT_EQ(writeOut(ro, source.data(), size), EBADF);
  ::close(ro);
}

}  // namespace
}  // namespace ferrodoc
