/*
 * Checks the gate that decides whether an invoke from the page may reach a plugin. The granted
 * capability must list exactly eleven local plugin commands, each for the window labelled main.
 * `admit` must pass a call only when the command, the window label, the origin and the key all
 * match. The table test runs every combination of those four, so exactly one per granted command
 * gets through. The remaining tests check the order of refusals (key, then denied, then allowed),
 * per-entry contexts and window patterns, and the glob matcher for labels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "assets/serve.h"
#include "bridge/capability.h"

namespace ferrodoc {
namespace {

constexpr const char* kKey = "rT9#a!0bQz.:+=^&*<>x";  // 20 characters, Z85 alphabet

const std::vector<std::string> kGranted = {
    "plugin:dialog|save",     "plugin:fs|write_file",   "plugin:fs|open",
    "plugin:fs|write",        "plugin:opener|open_url", "plugin:os|platform",
    "plugin:process|restart", "plugin:updater|check",   "plugin:updater|download",
    "plugin:updater|install", "plugin:updater|download_and_install",
};

// Every entry must be local-only and tied to the single label main, with no webview labels and no
// scope. No entry may widen or narrow what the capability as a whole grants.
TEST(Admission, CapabilityGrantsExactlyTheElevenPluginCommands) {
  const Capability capability = grantedCapability();
  std::vector<std::string> names;
  for (const auto& entry : capability.allowed) {
    names.push_back(entry.name);
    EXPECT_EQ(entry.context, CommandContext::Local);
    EXPECT_EQ(entry.windows, std::vector<std::string>{"main"});
    EXPECT_TRUE(entry.webviews.empty());
    EXPECT_FALSE(entry.scope.has_value());
  }
  EXPECT_EQ(names, kGranted);
  EXPECT_TRUE(capability.denied.empty());
  EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
  EXPECT_TRUE(capability.localOnly);
}

TEST(Admission, TableOfCommandWindowOriginAndKey) {
  const Capability capability = grantedCapability();
  // The refused commands include near-misses of granted ones: another command of a granted plugin,
  // a trailing digit, a capitalised command and an unknown plugin. Each of them must fail even
  // though it differs from a granted name by very little.
  std::vector<std::string> commands = kGranted;
  for (const char* refused :
       {"plugin:dialog|message", "plugin:dialog|open", "plugin:dialog|ask", "plugin:dialog|confirm",
        "plugin:process|exit", "plugin:fs|read_file", "plugin:fs|remove", "plugin:os|arch",
        "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir", "plugin:window|close",
        "plugin:resources|close", "plugin:nope|save", "plugin:dialog|save2", "plugin:dialog|Save"})
    commands.push_back(refused);
  // Only the exact label main may pass. A prefix match (main2), a case change, a leading space and
  // a literal "*" given as the label are all refused.
  const char* windows[] = {"main", "other", "", "main2", "Main", " main", "*"};
  // These are look-alikes of the own origin: a trailing slash, a port, a longer host, an
  // upper-case scheme, the text "null", and empty. Since the expected result compares with kOrigin
  // exactly, at most one entry here can be admitted.
  const char* origins[] = {"ferrodoc://app", "ferrodoc://app/", "ferrodoc://app:80",
                           "ferrodoc://app.evil", "FERRODOC://app", "https://example.com",
                           "http://localhost", "null", ""};
  const std::string key = kKey;
  std::string wrongLast = key;
  // This key differs from the real one only in its last character, so a comparison that stopped
  // early would let it through. The other keys test truncation to 19 characters, one extra
  // character at either end, and empty.
  wrongLast.back() = 'y';
  const std::string keys[] = {key, wrongLast, "", key.substr(0, 19), key + "x", "x" + key};

  size_t admitted = 0;
  for (const auto& command : commands) {
    const bool granted = std::find(kGranted.begin(), kGranted.end(), command) != kGranted.end();
    for (const char* window : windows)
      for (const char* origin : origins)
        for (const auto& given : keys) {
          const InvokeMessage message{command, given, nlohmann::json::object(), {}};
          const Admission a = admit(capability, CallSite{window, origin}, message, key);
          // A call is admitted only when all four conditions hold. For example, plugin:os|platform
          // with window main, origin kOrigin and the right key passes; changing any one of the
          // four refuses it.
          const bool expected = granted && std::string(window) == "main" &&
                                std::string(origin) == kOrigin && given == key;
          ASSERT_EQ(a.ok(), expected)
              << command << " window=" << window << " origin=" << origin << " key=" << given
              << " refusal=" << a.refusal;
          // Whenever the key is wrong, the refusal must start with the key message, whatever else
          // is also wrong, so the key is judged before anything else. Every other refusal must
          // name the command it refused.
          if (given != key) {
            EXPECT_TRUE(a.refusal.starts_with("invalid invoke key")) << a.refusal;
          } else if (!expected) {
            EXPECT_NE(a.refusal.find(command), std::string::npos) << a.refusal;
          }
          admitted += a.ok();
        }
  }
  // There are 26 commands × 7 windows × 9 origins × 6 keys = 9828 calls, and exactly 11 of them,
  // one per granted command, may be admitted.
  EXPECT_EQ(admitted, kGranted.size());
}

TEST(Admission, KeyIsCheckedFirstThenDeniedThenAllowed) {
  Capability capability = grantedCapability();
  // The command stays in the allowed list as well, so this shows which of the two lists wins.
  capability.denied.push_back("plugin:dialog|save");
  const CallSite site{"main", std::string(kOrigin)};
  // A denied command with a wrong key: the key decides the refusal.
  EXPECT_EQ(admit(capability, site, {"plugin:dialog|save", "bad", {}, {}}, kKey).refusal,
            "invalid invoke key");
  // Denied wins over an allowed entry.
  const Admission denied = admit(capability, site, {"plugin:dialog|save", kKey, {}, {}}, kKey);
  // The refusal text is compared in full, not by prefix.
  EXPECT_EQ(denied.refusal, "command plugin:dialog|save is denied");
  // Denying one command leaves the other allowed entries working.
  EXPECT_TRUE(admit(capability, site, {"plugin:fs|write_file", kKey, {}, {}}, kKey).ok());
}

// An empty shell key admits nothing: neither an empty given key nor a non-empty one may match it.
TEST(Admission, NoKeyAdmitsNothingEvenWhenTheShellHasNone) {
  const Capability capability = grantedCapability();
  const CallSite site{"main", std::string(kOrigin)};
  EXPECT_FALSE(admit(capability, site, {"plugin:os|platform", "", {}, {}}, "").ok());
  EXPECT_FALSE(admit(capability, site, {"plugin:os|platform", "x", {}, {}}, "").ok());
}

TEST(Admission, EntriesFollowTheirOwnContextAndWindowPatterns) {
  // The capability is built by hand, so each entry's own context and window patterns are all that
  // decide.
  Capability capability;
  capability.allowed.push_back({"plugin:os|platform", CommandContext::Local, {"doc-*"}, {}, {}});
  capability.allowed.push_back({"plugin:os|arch", CommandContext::Remote, {"*"}, {}, {}});
  const InvokeMessage platform{"plugin:os|platform", kKey, {}, {}};
  const InvokeMessage arch{"plugin:os|arch", kKey, {}, {}};
  // The label doc-1 matches the pattern doc-* and the origin is the own one, so the local entry
  // admits it.
  EXPECT_TRUE(admit(capability, {"doc-1", std::string(kOrigin)}, platform, kKey).ok());
  // The label main does not match doc-*, so the same local entry refuses it.
  EXPECT_FALSE(admit(capability, {"main", std::string(kOrigin)}, platform, kKey).ok());
  // The remote entry with pattern "*" admits any label from a foreign origin.
  EXPECT_TRUE(admit(capability, {"any", "https://example.com"}, arch, kKey).ok());
  // Remote does not mean "any origin": the own origin is refused for a remote entry.
  EXPECT_FALSE(admit(capability, {"any", std::string(kOrigin)}, arch, kKey).ok());
}

// A star matches any run of characters, including an empty one, and a question mark matches
// exactly one character. Everything else is literal and must cover the whole label. An empty
// pattern matches only an empty label. In "*-*-x" against "a-b-c-x", the second star has to span
// "b-c", dash included.
TEST(Admission, LabelPatterns) {
  struct Case { const char* pattern; const char* label; bool match; };
  const Case cases[] = {
      {"main", "main", true},   {"main", "main2", false}, {"main", "", false},
      {"*", "", true},          {"*", "anything", true},  {"doc-*", "doc-", true},
      {"doc-*", "doc-7", true}, {"doc-*", "do", false},   {"?ain", "main", true},
      {"?ain", "ain", false},   {"*-*-x", "a-b-c-x", true}, {"*-*-x", "a-b-c-y", false},
      {"", "", true},           {"", "a", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(labelMatches(c.pattern, c.label), c.match) << c.pattern << " vs " << c.label;
}

}  // namespace
}  // namespace ferrodoc
