// The release manifest as the update endpoint serves it, and the version order of the check.
#include <gtest/gtest.h>

#include <string>

#include "update/manifest.h"

namespace ferrodoc::update {
namespace {

// Unwraps the parse result, so it is only used with texts known to be valid versions.
SemVer v(const char* text) { return parseSemVer(text).value(); }

// The Linux keys are looked for in this order: "linux-x86_64-deb", then "linux-x86_64".
Expected<Release> parseLinux(const std::string& json) {
  return parseReleaseManifest(json, kLinuxPlatformKeys);
}

// isNewer(candidate, running) is strict: an equal version, a pre-release of it and one differing
// only in build metadata are not newer, and 0.99.99 loses to 1.0.0 on the major number.
TEST(VersionOrder, OfferedOnlyWhenStrictlyGreaterThanRunning) {
  struct Case {
    const char* candidate;
    bool newer;
  } cases[] = {
      {"1.0.0", false},       {"1.0.1", true},        {"1.0.1-rc.1", true},
      {"1.0.0-rc.1", false},  {"0.9.9", false},       {"1.1.0", true},
      {"2.0.0-alpha", true},  {"1.0.0+build.7", false}, {"0.99.99", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewer(v(c.candidate), v("1.0.0")), c.newer) << c.candidate;
  EXPECT_TRUE(isNewer(v("1.0.0"), v("1.0.0-rc.1")));
  EXPECT_TRUE(isNewer(v("1.0.0-rc.2"), v("1.0.0-rc.1")));
  // Numeric identifiers compare as numbers, so 10 beats 9, though "10" sorts before "9" as text.
  EXPECT_TRUE(isNewer(v("1.0.0-rc.10"), v("1.0.0-rc.9")));  // numeric identifiers as numbers
  // "beta" outranks "alpha" on its first identifier, whatever follows "alpha".
  EXPECT_TRUE(isNewer(v("1.0.0-beta"), v("1.0.0-alpha.1")));
}

// The top-level form has url and signature at the root; rawJson keeps the input exactly as given.
TEST(ManifestParse, ReadsTheFieldsOfBothForms) {
  const std::string topLevel =
      R"({"version":"1.2.3","notes":"Faster merge","pub_date":"2025-03-01T10:20:30.5+01:00",)"
      R"("url":"https://example.test/f.deb","signature":"c2ln"})";
  auto r = parseLinux(topLevel);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->version.toString(), "1.2.3");
  EXPECT_EQ(r->notes, "Faster merge");
  EXPECT_EQ(r->pubDate, "2025-03-01T10:20:30.5+01:00");
  EXPECT_EQ(r->url, "https://example.test/f.deb");
  EXPECT_EQ(r->signature, "c2ln");
  EXPECT_EQ(r->rawJson, topLevel);

  // null for notes, pub_date or platforms reads as absent, giving empty text; an unknown key such
  // as "extra" is ignored.
  auto minimal = parseLinux(R"({"version":"2.0.0","url":"https://a/b","signature":"s",)"
                            R"("notes":null,"pub_date":null,"platforms":null,"extra":[1]})");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_EQ(minimal->notes, "");
  EXPECT_EQ(minimal->pubDate, "");
}

// The entry is picked by the order of the key list, not the order in the JSON, and a matching
// entry wins over the top-level url.
TEST(ManifestParse, PlatformEntryFollowsTheKeyOrder) {
  const std::string both = R"({"version":"1.0.1","platforms":{
      "linux-x86_64":{"url":"https://h/second","signature":"s2"},
      "linux-x86_64-deb":{"url":"https://h/first.deb","signature":"s1"}},
      "url":"https://h/top","signature":"st"})";
  auto r = parseLinux(both);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->url, "https://h/first.deb");
  EXPECT_EQ(r->signature, "s1");

  // With no "-deb" entry the plain Linux entry is used and the Windows entry is ignored.
  auto second = parseLinux(R"({"version":"1.0.1","platforms":{
      "windows-x86_64-nsis":{"url":"https://h/w.exe","signature":"sw"},
      "linux-x86_64":{"url":"https://h/second","signature":"s2"}}})");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->url, "https://h/second");

  // The Windows order of the same manifest format.
  auto windows = parseReleaseManifest(R"({"version":"1.0.1","platforms":{
      "windows-x86_64":{"url":"https://h/plain.exe","signature":"a"},
      "windows-x86_64-nsis":{"url":"https://h/nsis.exe","signature":"b"}}})",
                                      kWindowsPlatformKeys);
  // The Windows key list prefers the "-nsis" entry even though the plain one comes first in the
  // JSON.
  ASSERT_TRUE(windows) << windows.error();
  EXPECT_EQ(windows->url, "https://h/nsis.exe");
}

// An empty or null url counts as missing, url is reported before signature, top-level fields never
// fill a platform entry, a leading "v" is refused, and long values are cut short elsewhere.
TEST(ManifestParse, RefusesBadManifestsWithClearErrors) {
  const std::string urlMissing = "the `url` field was not set on the updater response";
  const std::string signatureMissing = "the `signature` field was not set on the updater response";
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // the whole message, or its start when it ends in "*"
  } cases[] = {
      {"no url", R"({"version":"1.0.1","signature":"s"})", urlMissing},
      {"empty url", R"({"version":"1.0.1","url":"","signature":"s"})", urlMissing},
      {"null url", R"({"version":"1.0.1","url":null,"signature":"s"})", urlMissing},
      {"no signature", R"({"version":"1.0.1","url":"https://h/f"})", signatureMissing},
      {"neither", R"({"version":"1.0.1"})", urlMissing},
      {"entry without url", R"({"version":"1.0.1","platforms":{"linux-x86_64":{"signature":"s"}}})",
       urlMissing},
      {"entry without signature",
       R"({"version":"1.0.1","platforms":{"linux-x86_64-deb":{"url":"https://h/f"}}})",
       signatureMissing},
      {"top-level fields do not fill an entry",
       R"({"version":"1.0.1","url":"https://h/f","platforms":{"linux-x86_64":{"signature":"s"}}})",
       urlMissing},
      {"no version", R"({"url":"https://h/f","signature":"s"})",
       "the `version` field was not set on the updater response"},
      {"leading v", R"({"version":"v1.0.1","url":"https://h/f","signature":"s"})",
       "the `version` field of the updater response is not a semantic version: \"v1.0.1\""},
      {"two parts", R"({"version":"1.1","url":"https://h/f","signature":"s"})",
       "the `version` field of the updater response is not a semantic version*"},
      {"number version", R"({"version":101,"url":"https://h/f","signature":"s"})",
       "the `version` field of the updater response is not a text"},
      {"url not text", R"({"version":"1.0.1","url":["https://h/f"],"signature":"s"})",
       "the `url` field of the updater response is not a text"},
      {"notes not text", R"({"version":"1.0.1","notes":{},"url":"https://h/f","signature":"s"})",
       "the `notes` field of the updater response is not a text"},
      {"bad date", R"({"version":"1.0.1","pub_date":"yesterday","url":"u","signature":"s"})",
       "the `pub_date` field of the updater response is not an RFC 3339 date-time: \"yesterday\""},
      {"platforms not object", R"({"version":"1.0.1","platforms":[],"url":"u","signature":"s"})",
       "the `platforms` field of the updater response is not an object"},
      {"entry not object", R"({"version":"1.0.1","platforms":{"linux-x86_64":"https://h/f"}})",
       "the `platforms` entry `linux-x86_64` of the updater response is not an object"},
      {"other platforms only",
       R"({"version":"1.0.1","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the updater response has no entry for this platform (looked for `linux-x86_64-deb`, "
       "`linux-x86_64`)"},
      {"array", R"([{"version":"1.0.1"}])", "the updater response is not a JSON object"},
      {"string", R"("1.0.1")", "the updater response is not a JSON object"},
      {"html", "<html>Not found</html>", "the updater response is not valid JSON*"},
      {"empty", "", "the updater response is not valid JSON*"},
      {"truncated", R"({"version":"1.0.1","url":"https://h/f")", "the updater response is not valid JSON*"},
      {"trailing garbage", R"({"version":"1.0.1"} x)", "the updater response is not valid JSON*"},
      {"bad utf-8", "{\"version\":\"1.0.1\",\"notes\":\"\xff\"}", "the updater response is not valid JSON*"},
  };
  // A case ending in "*" compares only the text before the star, leaving the parser's own detail
  // free.
  for (const auto& c : cases) {
    auto r = parseLinux(c.json);
    ASSERT_FALSE(r) << c.name;
    // For "the updater response is not valid JSON*" the star is dropped and that many leading
    // characters of the error must match.
    if (c.error.back() == '*')
      EXPECT_EQ(r.error().substr(0, c.error.size() - 1), c.error.substr(0, c.error.size() - 1))
          << c.name;
    else
      EXPECT_EQ(r.error(), c.error) << c.name;
  }
}

// The version is compared with the running one before any platform entry is looked up, so a
// manifest that is not newer gives "none" even with no entry or a malformed one; the JSON, the
// version and pub_date are still checked.
TEST(UpdateManifest, VersionIsComparedBeforeThePlatformEntryIsPicked) {
  const SemVer running = v("1.0.0");
  const std::string windowsOnly = R"("platforms":{
      "windows-x86_64-nsis":{"url":"https://h/setup.exe","signature":"s1"},
      "windows-x86_64":{"url":"https://h/plain.exe","signature":"s2"}})";
  struct Case {
    const char* name;
    std::string json;
    const char* outcome;  // "none", the url offered, or the start of the error
  } cases[] = {
      {"same version, other platforms only", R"({"version":"1.0.0",)" + windowsOnly + "}", "none"},
      {"lower version, other platforms only", R"({"version":"0.9.9",)" + windowsOnly + "}", "none"},
      {"pre-release of the running one", R"({"version":"1.0.0-rc.1",)" + windowsOnly + "}", "none"},
      {"same version, no download at all", R"({"version":"1.0.0"})", "none"},
      {"same version, entry not an object", R"({"version":"1.0.0","platforms":{"linux-x86_64":1}})",
       "none"},
      {"newer, other platforms only", R"({"version":"1.0.1",)" + windowsOnly + "}",
       "the updater response has no entry for this platform"},
      {"newer, without url", R"({"version":"1.0.1","signature":"s"})",
       "the `url` field was not set on the updater response"},
      {"newer, with this platform",
       R"({"version":"1.0.1","platforms":{"linux-x86_64":{"url":"https://h/f.run","signature":"s"}}})",
       "https://h/f.run"},
      // The manifest itself must still be readable.
      {"no version", R"({"url":"u","signature":"s"})",
       "the `version` field was not set"},
      {"same version, bad date", R"({"version":"1.0.0","pub_date":"today"})",
       "the `pub_date` field of the updater response is not an RFC 3339 date-time"},
      {"not JSON", "<html>", "the updater response is not valid JSON"},
  };
  for (const auto& c : cases) {
    auto r = readUpdateManifest(c.json, kLinuxPlatformKeys, running);
    const std::string outcome = c.outcome;
    if (outcome == "none") {
      ASSERT_TRUE(r) << c.name << ": " << r.error();
      EXPECT_FALSE(r->has_value()) << c.name;
    } else if (outcome.starts_with("https://")) {
      ASSERT_TRUE(r && r->has_value()) << c.name;
      EXPECT_EQ((*r)->url, outcome) << c.name;
      EXPECT_EQ((*r)->version.toString(), "1.0.1") << c.name;
    } else {
      ASSERT_FALSE(r) << c.name;
      EXPECT_EQ(r.error().substr(0, outcome.size()), outcome) << c.name;
    }
  }
}

// The 10000-character version is quoted cut short, so the whole message stays under 200
// characters.
TEST(ManifestParse, LongValuesAreCutShortInErrors) {
  std::string json = R"({"version":")" + std::string(10000, 'x') + R"(","url":"u","signature":"s"})";
  auto r = parseLinux(json);
  ASSERT_FALSE(r);
  EXPECT_LT(r.error().size(), 200u);
}

// Accepted: lowercase "t" and "z", a leap day in a leap year, a leap second, nine fractional
// digits and an offset of +14:00. Refused: no time, no zone, a space for "T", a leap day in a
// common year, month 13, April 31, hour 24, minute 60, an empty fraction, an offset without a
// colon, a trailing space, a two-digit year and offset hour 24.
TEST(ManifestParse, PubDateIsAnRfc3339DateTime) {
  for (const char* good : {"2025-03-01T10:20:30Z", "2025-03-01t10:20:30z", "2024-02-29T00:00:00Z",
                           "2025-12-31T23:59:60-05:30", "2025-01-01T00:00:00.123456789+14:00"})
    EXPECT_TRUE(isRfc3339DateTime(good)) << good;
  for (const char* bad : {"", "2025-03-01", "2025-03-01T10:20:30", "2025-03-01 10:20:30Z",
                          "2023-02-29T00:00:00Z", "2025-13-01T00:00:00Z", "2025-04-31T00:00:00Z",
                          "2025-03-01T24:00:00Z", "2025-03-01T10:60:00Z", "2025-03-01T10:20:30.Z",
                          "2025-03-01T10:20:30+0100", "2025-03-01T10:20:30Z ", "25-03-01T10:20:30Z",
                          "2025-03-01T10:20:30+24:00"})
    EXPECT_FALSE(isRfc3339DateTime(bad)) << bad;
}

}  // namespace
}  // namespace ferrodoc::update
