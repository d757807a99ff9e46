#include <gtest/gtest.h>

#include <set>

#include "app/invoke_key.h"
#include "util/semver.h"
#include "util/z85.h"

namespace ferrodoc {
namespace {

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
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = parseSemVer(ascending[i]), b = parseSemVer(ascending[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(compareSemVer(*a, *b) < 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_TRUE(compareSemVer(*b, *a) > 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_TRUE(compareSemVer(*parseSemVer("1.0.0+a"), *parseSemVer("1.0.0+b")) == 0);
}

}  // namespace
}  // namespace ferrodoc
