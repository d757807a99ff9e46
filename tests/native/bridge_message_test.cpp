/*
 * Checks `decodeInvoke`, which turns an invoke message's JSON text and its binary side data into
 * an InvokeMessage. Also checks the splitter for command names and the strict percent-decoder for
 * URI components. Well-formed messages keep the side data as a view of the caller's bytes.
 * Malformed ones fail with an error that begins "invalid message: " and names the reason. The
 * size, depth and name-length limits are each shown to be inclusive.
 */
#include <gtest/gtest.h>

#include <string>

#include "bridge/message.h"
#include "bridge/uri.h"

namespace ferrodoc {
namespace {

TEST(InvokeDecode, AcceptsWellFormedMessages) {
  const uint8_t bytes[] = {1, 2, 3};
  // The payload's path is left percent-encoded; decoding it is up to the plugin that reads it.
  auto m = decodeInvoke(R"({"cmd":"plugin:fs|write_file","key":"k","payload":{"path":"%2Fa"}})",
                        bytes);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->cmd, "plugin:fs|write_file");
  EXPECT_EQ(m->key, "k");
  EXPECT_EQ(m->payload["path"], "%2Fa");
  // Because data points into the caller's array, those bytes must stay alive for as long as the
  // message is used.
  EXPECT_EQ(m->data.data(), bytes);  // a view, not a copy
  EXPECT_EQ(m->data.size(), 3u);

  // With no payload member, the message gets an empty object as its payload rather than null.
  auto bare = decodeInvoke(R"({"cmd":"plugin:os|platform","key":""})", {});
  ASSERT_TRUE(bare.ok()) << bare.error();
  EXPECT_EQ(bare->payload, nlohmann::json::object());
}

TEST(InvokeDecode, RefusesMalformedMessagesWithAClearError) {
  struct Case { std::string text; const char* expected; };
  // Seventy nested arrays inside the two enclosing objects go past the depth limit.
  const std::string tooDeep = R"({"cmd":"plugin:a|b","key":"k","payload":{"x":)" +
                              std::string(70, '[') + std::string(70, ']') + "}}";
  // The string value alone is kMaxMessageText long, so the whole text is larger than the limit by
  // the length of its wrapper.
  const std::string tooLarge = R"({"cmd":"plugin:a|b","key":"k","payload":{"x":")" +
                               std::string(kMaxMessageText, 'a') + "\"}}";
  // In these cases, side data may not travel inside the JSON, and members other than cmd, key and
  // payload are refused. Command names must have the form plugin:NAME|COMMAND, where the name is
  // lower-case with no dots, the command has no spaces, bars or NUL, and each part is non-empty
  // and within its length limit. The byte 0xff fails UTF-8 parsing, so it is reported as "not
  // JSON" before any member is checked.
  const Case cases[] = {
      {"", "not JSON"},
      {"{", "not JSON"},
      {"{\"cmd\":\"plugin:a|b\",\"key\":\"\xff\"}", "not JSON"},  // not UTF-8
      {"[]", "not a JSON object"},
      {"\"plugin:a|b\"", "not a JSON object"},
      {"null", "not a JSON object"},
      {R"({"key":"k"})", "no cmd"},
      {R"({"cmd":"plugin:a|b"})", "no key"},
      {R"({"cmd":1,"key":"k"})", "cmd must be a string"},
      {R"({"cmd":"plugin:a|b","key":null})", "key must be a string"},
      {R"({"cmd":"plugin:a|b","key":"k","payload":null})", "payload must be an object"},
      {R"({"cmd":"plugin:a|b","key":"k","payload":[1]})", "payload must be an object"},
      {R"({"cmd":"plugin:a|b","key":"k","payload":"x"})", "payload must be an object"},
      {R"({"cmd":"plugin:a|b","key":"k","data":[1,2]})", "unknown member \"data\""},
      {R"({"cmd":"plugin:a|b","key":"k","id":3})", "unknown member \"id\""},
      {R"({"cmd":"a|b","key":"k"})", "must start with \"plugin:\""},
      {R"({"cmd":"plugin:ab","key":"k"})", "plugin:NAME|COMMAND"},
      {R"({"cmd":"plugin:|b","key":"k"})", "plugin name"},
      {R"({"cmd":"plugin:a|","key":"k"})", "the command"},
      {R"({"cmd":"plugin:A|b","key":"k"})", "plugin name"},
      {R"({"cmd":"plugin:a|b|c","key":"k"})", "the command"},
      {R"({"cmd":"plugin:a|b c","key":"k"})", "the command"},
      {R"({"cmd":"plugin:a.b|c","key":"k"})", "plugin name"},
      {R"({"cmd":"plugin:a|b\u0000","key":"k"})", "the command"},
      {R"({"cmd":"plugin:)" + std::string(kMaxPluginName + 1, 'a') + R"(|b","key":"k"})",
       "plugin name"},
      {R"({"cmd":"plugin:a|)" + std::string(kMaxCommandName + 1, 'b') + R"(","key":"k"})",
       "the command"},
      {tooDeep, "nested deeper"},
      {tooLarge, "larger than"},
  };
  for (const auto& c : cases) {
    auto m = decodeInvoke(c.text, {});
    ASSERT_FALSE(m.ok()) << c.text.substr(0, 120);
    // Every refusal shares the prefix; the loop also requires the specific reason to appear
    // somewhere after it.
    EXPECT_TRUE(m.error().starts_with("invalid message: ")) << m.error();
    EXPECT_NE(m.error().find(c.expected), std::string::npos)
        << c.text.substr(0, 120) << " -> " << m.error();
  }
}

TEST(InvokeDecode, LimitsAreInclusive) {
  // At the limits the message is still accepted; brackets inside strings do not count.
  const std::string deepest = R"({"cmd":"plugin:a|b","key":"k","payload":{"x":)" +
                              std::string(kMaxMessageDepth - 2, '[') +
                              std::string(kMaxMessageDepth - 2, ']') + R"(,"s":"[[[[[[[\"[["}})";
  // The outer object and the payload object count as two levels, so kMaxMessageDepth - 2 arrays
  // reach the limit exactly. The brackets inside the string "s" must not be counted.
  EXPECT_TRUE(decodeInvoke(deepest, {}).ok());
  // Both names are exactly at their maximum lengths.
  const std::string names = R"({"cmd":"plugin:)" + std::string(kMaxPluginName, 'a') + "|" +
                            std::string(kMaxCommandName, 'b') + R"(","key":"k"})";
  EXPECT_TRUE(decodeInvoke(names, {}).ok());
  const std::string head = R"({"cmd":"plugin:a|b","key":"k","payload":{"x":")";
  const std::string exact = head + std::string(kMaxMessageText - head.size() - 3, 'a') + "\"}}";
  ASSERT_EQ(exact.size(), kMaxMessageText);
  EXPECT_TRUE(decodeInvoke(exact, {}).ok());
}

TEST(InvokeCommandName, SplitsPluginAndCommand) {
  // The split happens at the bar after "plugin:". Underscores in the command are kept as they are.
  auto name = parseCommandName("plugin:updater|download_and_install");
  ASSERT_TRUE(name.ok());
  EXPECT_EQ(name->plugin, "updater");
  EXPECT_EQ(name->command, "download_and_install");
  // Dashes, underscores and digits are valid in both the plugin name and the command.
  auto dashed = parseCommandName("plugin:my-plugin_2|cmd-9");
  ASSERT_TRUE(dashed.ok());
  EXPECT_EQ(dashed->plugin, "my-plugin_2");
}

// Percent escapes accept hex digits in either case, and "+" stays a plus sign rather than becoming
// a space. A lone or truncated "%", a non-hex digit, or a "%" followed by another "%" are refused.
TEST(BridgeUri, DecodesStrictly) {
  struct Case { const char* in; const char* out; };  // out nullptr: refused
  const Case cases[] = {
      {"%2Ftmp%2Fa%20b.pdf", "/tmp/a b.pdf"},
      {"%2fx%2F", "/x/"},
      {"a+b", "a+b"},
      {"", ""},
      {"%C3%A9t%C3%A9", "\xC3\xA9t\xC3\xA9"},
      {"plain", "plain"},
      {"%", nullptr},
      {"%2", nullptr},
      {"%2G", nullptr},
      {"%G2", nullptr},
      {"abc%", nullptr},
      {"%%41", nullptr},
  };
  for (const auto& c : cases) {
    auto decoded = decodeUriComponent(c.in);
    if (!c.out) {
      ASSERT_FALSE(decoded.ok()) << c.in;
      EXPECT_NE(decoded.error().find("invalid percent-encoding"), std::string::npos);
      continue;
    }
    ASSERT_TRUE(decoded.ok()) << c.in;
    EXPECT_EQ(*decoded, c.out);
  }
  // %00 decodes to a NUL byte in the middle of the string, which keeps all three characters.
  // Callers must cope with embedded NUL; the write_file refusals expect such a path to be
  // forbidden.
  auto nul = decodeUriComponent("a%00b");
  ASSERT_TRUE(nul.ok());
  EXPECT_EQ(*nul, std::string("a\0b", 3));
}

}  // namespace
}  // namespace ferrodoc
