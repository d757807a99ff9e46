// Request-path handling and serving against the real table: whatever the URL, the answer
// comes from the table, keys are well formed, and nothing crashes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assets/serve.h"

namespace {

using namespace ferrodoc;

void check(bool condition, const char* what, std::string_view input) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
               input.data());
  std::abort();
}

// A key starts with '/', has no backslash, and has no empty or "." component between its slashes;
// "/" on its own is allowed. Forming a key must also be idempotent.
void checkKey(const std::string& key, std::string_view input) {
  check(key.starts_with("/"), "key starts with /", input);
  check(key.find('\\') == std::string::npos, "no backslash in a key", input);
  if (key == "/") return;
  size_t start = 1;
  for (;;) {
    // Walks the components one slash at a time; "/a//b" stops at the empty component between the
    // two slashes.
    const size_t end = key.find('/', start);
    const std::string_view component = std::string_view(key).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    check(!component.empty(), "no empty component", input);
    check(component != ".", "no . component", input);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  check(formKey(key) == key, "forming a key twice changes nothing", input);
}

// A fixed policy built once; style-src is marked unmodifiable, so check 461 can confirm that
// serving leaves it exactly as given.
const ServeSettings& settings() {
  static const ServeSettings s = [] {
    ServeSettings v;
    v.policy =
        "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src "
        "'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; connect-src 'self'";
    v.unmodifiable = {"style-src"};
    return v;
  }();
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // A leading NUL makes the rest a whole URL (other origins too); otherwise it is a path.
  const std::string url = !input.empty() && input[0] == '\0'
                              ? std::string(input.substr(1))
                              : std::string(kOrigin) + std::string(input);

  // requestPath must drop any query and fragment and return either nothing or an absolute path.
  const std::string path = requestPath(url, kOrigin);
  check(path.empty() || path.front() == '/', "path empty or absolute", input);
  check(path.find_first_of("?#") == std::string::npos, "no query or fragment", input);
  const std::string decoded = percentDecode(path);
  // validUtf8 returning its argument unchanged means the decoded bytes were already valid UTF-8.
  check(validUtf8(decoded) == decoded, "decoded path is UTF-8", input);
  checkKey(formKey(decoded), input);

  // The raw input is decoded and turned into a key as well, so these helpers also see text that
  // never went through requestPath.
  const std::string raw = percentDecode(input);
  check(validUtf8(raw) == raw, "decoded input is UTF-8", input);
  checkKey(formKey(input), input);

  // Served from the real embedded table, so every answer, fallback included, is one the
  // application could give.
  const AssetResponse r = serveAsset(embeddedAssetTable(), url, settings());
  check(r.status == 200 || r.status == 500, "status 200 or 500", input);
  check(r.header("Content-Type") != nullptr, "a content type", input);
  const std::string* origin = r.header("Access-Control-Allow-Origin");
  check(origin != nullptr && *origin == kOrigin, "the page origin", input);
  // Only answers that carry a policy; the table's first shared script hash must appear in it.
  if (const std::string* policy = r.header("Content-Security-Policy")) {
    const auto& hashes = embeddedAssetTable().cspScriptHashes;
    check(hashes.empty() || policy->find(hashes.front().text) != std::string::npos,
          "page policy carries the script hashes", input);
    check(policy->find("style-src 'self' 'unsafe-inline'") != std::string::npos,
          "style-src untouched", input);
  }
  return 0;
}
