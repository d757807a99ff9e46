/*
 * Turns a request URL on the shell's scheme into a complete answer. The path is cut from the URL,
 * percent-decoded into valid UTF-8, and tried as up to four table keys; the first key found is
 * served. Each answer gets a media type and the origin header, and HTML answers also get a content
 * security policy whose script-src is extended with that page's script hashes. HTML bodies are
 * rewritten as valid UTF-8, while other assets keep their bytes. When the settings carry a
 * SharedBodies, decoding goes through it, so concurrent answers for one asset share one buffer. A
 * miss on every key answers 500 with a plain-text message.
 */
#include "assets/serve.h"

#include <unistd.h>

#include <algorithm>
#include <array>

#include "assets/media_type.h"

namespace ferrodoc {
namespace {

// Lowers ASCII only, so header and directive names compare the same in any locale; bytes outside
// A-Z, UTF-8 included, pass through unchanged.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return asciiLower(x) == asciiLower(y);
         });
}

// Returns -1 for anything that is not a hex digit, which makes percentDecode keep the "%" as a
// literal.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Splits on runs of blanks and never yields an empty word; e.g. "  script-src  'self'\t" gives
// "script-src" and "'self'". The views point into text and live only as long as it does.
std::vector<std::string_view> splitBlank(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isBlank(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

std::vector<unsigned char> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

}  // namespace

// The descriptor is closed only if take() has not already handed it on, since take leaves -1
// behind.
FileBody::~FileBody() {
  if (fd >= 0) ::close(fd);
}

std::optional<Body> SharedBodies::find(std::string_view key,
                                       const std::function<std::optional<Body>()>& make) {
  {
    std::lock_guard lock(mutex_);
    // An entry whose last Body is gone fails lock() and is treated as a miss; the stale entry
    // stays in the map and is reused below.
    const auto at = bodies_.find(key);
    if (at != bodies_.end())
      if (auto bytes = at->second.lock()) return Body(std::move(bytes));
  }
  // Made outside the lock: decoding one asset holds up no other.
  std::optional<Body> made = make();
  // A failed make stores nothing, so the next request for the key tries again.
  if (!made) return made;
  std::lock_guard lock(mutex_);
  // operator[] adds the key for a new asset or returns the stale entry left by an expired one.
  auto& slot = bodies_[std::string(key)];
  if (auto bytes = slot.lock()) return Body(std::move(bytes));  // another thread's came first
  // Only a weak reference is kept, so the bytes are freed with the last answer holding them.
  slot = made->shared();
  return made;
}

size_t SharedBodies::held() const {
  std::lock_guard lock(mutex_);
  size_t n = 0;
  // Counts only entries some Body still owns; expired entries stay in the map but are skipped.
  for (const auto& [key, bytes] : bodies_) n += bytes.expired() ? 0 : 1;
  return n;
}

// Linear, case-insensitive scan; the first header with the name wins, and nullptr means none has
// it.
const std::string* AssetResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (equalsIgnoreCase(key, name)) return &value;
  return nullptr;
}

std::string requestPath(std::string_view url, std::string_view origin) {
  // With neither "?" nor "#" present, find_first_of gives npos and substr keeps the whole URL.
  url = url.substr(0, url.find_first_of("?#"));
  if (!url.starts_with(origin)) return {};
  std::string_view path = url.substr(origin.size());
  // "ferrodoc://apple/" or "ferrodoc://app:1/" share the prefix but are other origins.
  if (!path.empty() && path.front() != '/') return {};
  if (path.ends_with('/')) path.remove_suffix(1);
  return std::string(path);
}

// ASCII bytes are copied straight through; a multibyte sequence is checked against its lead byte's
// length and second-byte range. A broken sequence becomes one U+FFFD, and scanning resumes at the
// byte that broke it.
std::string validUtf8(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out.push_back(static_cast<char>(lead));
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    // Leads C0, C1 and F5-FF, as well as stray continuation bytes, keep length 0 and are replaced
    // one byte at a time.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // no overlong forms
      if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    size_t valid = 1;  // bytes of a well-formed prefix, lead included
    // Example: E2 82 41. E2 wants 3 bytes; 82 is in range, so valid is 2; 41 is no continuation
    // byte, so valid stays 2. This emits one U+FFFD, then 41 is copied as "A".
    if (length != 0 && i + 1 < n) {
      const auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second >= low && second <= high) {
        valid = 2;
        while (valid < length && i + valid < n &&
               (static_cast<unsigned char>(bytes[i + valid]) & 0xC0) == 0x80)
          ++valid;
      }
    }
    if (length != 0 && valid == length) {
      out.append(bytes.substr(i, length));
    } else {
      out.append(kReplacement);  // one replacement per maximal ill-formed subpart
    }
    // valid is at least 1, so the loop always advances.
    i += valid;
  }
  return out;
}

std::string percentDecode(std::string_view path) {
  std::string raw;
  raw.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    // Both hex digits must lie inside the text, so a trailing "%4" stays as it is. Bytes are
    // collected raw and validated only at the end, so "%C3%A9" forms one two-byte character.
    if (path[i] == '%' && i + 2 < path.size()) {
      const int hi = hexValue(path[i + 1]);
      const int lo = hexValue(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        raw.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    raw.push_back(path[i]);
  }
  return validUtf8(raw);
}

std::string formKey(std::string_view path) {
  std::string key;
  size_t i = 0;
  // The "<=" also visits the text after the last separator; an empty path yields one empty
  // component and the key "/". E.g. "a//./b\c" gives "/a/b/c".
  while (i <= path.size()) {
    const size_t end = std::min(path.find_first_of("/\\", i), path.size());
    const std::string_view component = path.substr(i, end - i);
    if (!component.empty() && component != ".") {
      key.push_back('/');
      key.append(component);
    }
    i = end + 1;
  }
  return key.empty() ? std::string("/") : key;
}

// Parses the policy into directives split on ";" and blanks, extends the first script-src, and
// writes it back joined by "; ". Blanks are collapsed and empty directives vanish, even when
// nothing is extended.
std::string policyWithHashes(std::string_view policy, std::span<const ScriptHash> hashes,
                             std::span<const std::string> unmodifiable) {
  struct Directive {
    std::string_view name;
    std::vector<std::string_view> sources;
  };
  std::vector<Directive> directives;
  size_t start = 0;
  // As in formKey, "<=" lets the text after the last ";" form a directive.
  while (start <= policy.size()) {
    const size_t end = std::min(policy.find(';', start), policy.size());
    auto words = splitBlank(policy.substr(start, end - start));
    if (!words.empty()) {
      Directive d{words.front(), {}};
      d.sources.assign(words.begin() + 1, words.end());
      directives.push_back(std::move(d));
    }
    start = end + 1;
  }

  const auto isUnmodifiable = [&](std::string_view name) {
    return std::any_of(unmodifiable.begin(), unmodifiable.end(),
                       [&](const std::string& u) { return equalsIgnoreCase(u, name); });
  };
  // Only the first script-src counts in a policy, so only that one is extended.
  for (Directive& d : directives) {
    if (!equalsIgnoreCase(d.name, "script-src")) continue;
    // break rather than continue: when script-src is unmodifiable, no later script-src is touched
    // either.
    if (isUnmodifiable(d.name)) break;
    const bool hasSelf = std::any_of(d.sources.begin(), d.sources.end(), [](std::string_view s) {
      return equalsIgnoreCase(s, "'self'");
    });
    // 'self' goes first and the hashes go after the existing sources, appended as given. E.g.
    // "default-src 'none';  script-src https:" with hash H gives "default-src 'none'; script-src
    // 'self' https: H".
    if (!hasSelf) d.sources.insert(d.sources.begin(), "'self'");
    for (const ScriptHash& h : hashes) d.sources.push_back(h.text);
    break;
  }

  std::string out;
  for (const Directive& d : directives) {
    if (!out.empty()) out.append("; ");
    out.append(d.name);
    for (std::string_view s : d.sources) {
      out.push_back(' ');
      out.append(s);
    }
  }
  return out;
}

AssetResponse serveAsset(const EmbeddedAssetTable& table, std::string_view url,
                         const ServeSettings& settings) {
  std::string path = percentDecode(requestPath(url, settings.origin));
  if (path.empty()) {
    path = "index.html";
  } else {
    // requestPath yields either "" or a text starting with "/", so this drops exactly that "/".
    path.erase(0, 1);  // the leading "/"
  }

  // "docs" tries "/docs", "/docs.html", "/docs/index.html", then "/index.html"; the last is a
  // fallback for any path.
  const std::array<std::string, 4> candidates = {formKey(path), formKey(path + ".html"),
                                                 formKey(path + "/index.html"),
                                                 std::string("/index.html")};
  // The document's text is served as valid UTF-8, whatever the file holds.
  const auto decode = [&](const std::string& key) -> std::optional<Body> {
    auto bytes = lookupAsset(table, key);
    if (!bytes) return std::nullopt;
    // Whether to rewrite depends on the key's extension, not on the bytes.
    if (!key.ends_with(".html")) return Body(std::move(*bytes));
    const std::string text = validUtf8({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
    return Body(bytesOf(text));
  };
  std::optional<Body> body;
  std::string_view servedKey;
  for (const std::string& key : candidates) {
    // With shared set, the body held under the key is the already decoded one, so an HTML page is
    // validated once per held copy.
    body = settings.shared ? settings.shared->find(key, [&] { return decode(key); }) : decode(key);
    if (body) {
      servedKey = key;
      break;
    }
  }

  AssetResponse response;
  if (!body) {
    response.status = 500;
    response.headers = {{"Content-Type", "text/plain"},
                        {"Access-Control-Allow-Origin", std::string(settings.origin)}};
    response.body = bytesOf("asset not found: " + path);
    return response;
  }

  const bool html = servedKey.ends_with(".html");
  std::string policy;
  if (html) {
    // Hashes follow the key actually served, so a fallback to "/index.html" gets that page's
    // hashes.
    const std::vector<ScriptHash> hashes = scriptHashesFor(table, servedKey);
    policy = policyWithHashes(settings.policy, hashes, settings.unmodifiable);
  }
  response.body = std::move(*body);

  response.status = 200;
  // The type comes from the requested path, not the served key. "docs" served from "/docs.html"
  // has no extension, so it depends on the content signatures.
  response.headers.emplace_back("Content-Type", mediaTypeFor(path, response.body));
  if (html) response.headers.emplace_back("Content-Security-Policy", std::move(policy));
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(settings.origin));
  return response;
}

}  // namespace ferrodoc
