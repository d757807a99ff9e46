// Message decoding, admission, path decoding and suggested names on arbitrary bytes: nothing
// crashes, and whatever is admitted is a granted command from window "main", local content and
// the key.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/serve.h"
#include "bridge/capability.h"
#include "bridge/message.h"
#include "bridge/scopes.h"
#include "bridge/uri.h"
#include "util/file_name.h"

namespace {

using namespace ferrodoc;

constexpr std::string_view kKey = "0123456789abcdefghij";

void check(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if ((text[i] | 0x20) != prefix[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  // The first byte only steers the run: bits 0-1 choose the window, bits 2-3 the origin, bit 4
  // whether the key is replaced.
  const uint8_t selector = bytes[0];
  const std::string_view text(reinterpret_cast<const char*>(bytes + 1), size - 1);
  static const Capability capability = grantedCapability();
  // Near misses such as "main " and a trailing slash make sure admission needs an exact match, not
  // a prefix.
  static const char* const windows[] = {"main", "other", "", "main "};
  static const char* const origins[] = {"ferrodoc://app", "https://example.com", "", "ferrodoc://app/"};
  const CallSite site{windows[selector & 3], origins[(selector >> 2) & 3]};

  // The whole buffer goes in as the message's data, selector byte included, which check 335 then
  // expects back as a view of bytes.
  auto message = decodeInvoke(text, {bytes, size});
  if (message.ok()) {
    check(text.size() <= kMaxMessageText, "size cap", text);
    check(message->payload.is_object(), "payload is an object", text);
    check(message->data.data() == bytes, "data is a view", text);
    check(parseCommandName(message->cmd).ok(), "cmd is well formed", text);
    // Half the time the right key, so admission is reached past the key check.
    if (selector & 0x10) message->key = std::string(kKey);
    const Admission a = admit(capability, site, *message, kKey);
    if (a.ok()) {
      check(message->key == kKey, "admitted with the key", text);
      check(site.windowLabel == std::string_view("main"), "admitted for main only", text);
      check(site.origin == kOrigin, "admitted for local content only", text);
      bool granted = false;
      // Admitted means the command name equals at least one entry of the granted capability.
      for (const auto& entry : capability.allowed) granted |= entry.name == message->cmd;
      check(granted, "admitted only granted commands", text);
    } else {
      // Every refusal must explain itself with a non-empty text.
      check(!a.refusal.empty(), "a refusal has a text", text);
    }
  } else {
    check(message.error().starts_with("invalid message: "), "decode errors are labelled", text);
  }

  auto decoded = decodeUriComponent(text);
  if (decoded.ok()) {
    // Each escape turns three characters into one byte, so decoding can only shrink the text.
    check(decoded->size() <= text.size(), "decoding never grows", text);
    if (text.find('%') == std::string_view::npos) check(*decoded == text, "no escapes, no change", text);
    std::string reencoded;
    // Every decoded byte is escaped as %XX, 'a' becoming "%61"; decoding that must give back
    // exactly the same bytes.
    for (unsigned char c : *decoded) {
      reencoded.push_back('%');
      reencoded.push_back("0123456789ABCDEF"[c >> 4]);
      reencoded.push_back("0123456789ABCDEF"[c & 15]);
    }
    auto again = decodeUriComponent(reencoded);
    check(again.ok() && *again == *decoded, "escaping round-trips", text);
  }

  if (openerAllows(text))
    check(startsWithNoCase(text, "http://") || startsWithNoCase(text, "https://"),
          "opener admits http and https only", text);

  // The save dialog's suggested name: a file name only, never a way to another folder.
  const std::string name = lastNamePart(text);
  check(name.find_first_of("/\\") == std::string::npos, "no separator in a name", text);
  check(name != "." && name != "..", "no dot folder as a name", text);
  check(!name.starts_with('~'), "no home folder in a name", text);
  // The name has to be a suffix of the input, so lastNamePart only trims and never invents
  // characters.
  check(text.ends_with(name), "the name is the input's end", text);
  return 0;
}
