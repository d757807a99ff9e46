// Serving one request: URL in, status + headers + body out, against the generated table.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "assets/answer_queue.h"
#include "assets/media_type.h"
#include "assets/serve.h"

namespace ferrodoc {
namespace {
namespace fs = std::filesystem;
using namespace std::literals;

// The page policy that settings() hands to every serve here. It holds seven directives joined by
// "; ", a count the page-document test below checks. Its script-src already lists 'self', so no
// second 'self' is added.
constexpr std::string_view kPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data: blob:; font-src 'self' data:; worker-src 'self' blob:; connect-src 'self'";

// These settings are shared by most tests. style-src is named unmodifiable, so only script-src can
// gain the table's hashes. The origin and the shared-body store keep their defaults unless a test
// sets them.
ServeSettings settings() {
  ServeSettings s;
  s.policy = kPolicy;
  s.unmodifiable = {"style-src"};
  return s;
}

std::string staged(std::string_view key) {
  // The key starts with "/", so that character is cut off first. Joining an absolute path with
  // std::filesystem's operator/ would replace FERRODOC_WEB_DIR instead of descending into it.
  std::ifstream in(fs::path(FERRODOC_WEB_DIR) / fs::path(key.substr(1)), std::ios::binary);
  // A missing file still yields an empty string, so the caller's body comparison also fails, and
  // this message names the key.
  EXPECT_TRUE(in) << "staged folder lacks " << key;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

// Copies the body into a string so it compares directly with what staged() returns.
std::string bodyOf(const AssetResponse& r) { return {r.body.begin(), r.body.end()}; }

std::string typeOf(const AssetResponse& r) {
  const std::string* type = r.header("content-type");
  return type ? *type : "<none>";
}

// Serves against the embedded table with the default settings, which use no shared-body store.
AssetResponse serve(std::string_view url) {
  return serveAsset(embeddedAssetTable(), url, settings());
}

// Returns every piece, empty ones included. On the last piece at is npos, so at - start wraps
// around and substr clamps it to the rest of the text. For example, split("a; b", "; ") gives
// {"a", "b"}, and an empty text gives one empty piece.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    parts.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return parts;
    start = at + separator.size();
  }
}

// --- the pieces of the path handling

TEST(RequestPath, CutsQueryFragmentOriginAndOneTrailingSlash) {
  struct Case {
    std::string_view url, path;
  };
  const Case cases[] = {
      {"ferrodoc://app/index.html", "/index.html"},
      {"ferrodoc://app/assets/app.css?x#y", "/assets/app.css"},
      {"ferrodoc://app/", ""},
      {"ferrodoc://app", ""},
      {"ferrodoc://app//", "/"},
      {"ferrodoc://app/a//", "/a/"},
      {"ferrodoc://app/a/?q=1", "/a"},
      {"ferrodoc://app/a#f?x", "/a"},
      {"ferrodoc://app?x=/y", ""},
      {"ferrodoc://app#/y", ""},
      {"ferrodoc://app/a%3Fb", "/a%3Fb"},  // decoding comes later
      // not the page's origin
      {"ferrodoc://apple/assets/app.css", ""},
      {"ferrodoc://app:8080/index.html", ""},
      {"ferrodoc://app.evil/index.html", ""},
      {"https://app/index.html", ""},
      {"FERRODOC://APP/index.html", ""},
      {"ferrodoc:/app/index.html", ""},
      {"", ""},
      {"?ferrodoc://app/index.html", ""},
  };
  // Each failure prints its URL, the only way to tell the cases apart.
  for (const Case& c : cases) EXPECT_EQ(requestPath(c.url, kOrigin), c.path) << c.url;
}

TEST(PercentDecode, DecodesValidEscapesAndRepairsUtf8) {
  struct Case {
    std::string_view in, out;
  };
  // An escape decodes only when both following characters are hex digits, in either case. In
  // "%%41" the first "%" stays and "%41" becomes "A". "%00" yields a real NUL, and the sv literal
  // keeps that NUL in the expected value. The decoded bytes, and raw bytes like "\xff\xfe", are
  // then checked as UTF-8. "%F0%9F%98" is one truncated sequence and gives one U+FFFD, while the
  // overlong "%C0%AF" gives two.
  const Case cases[] = {
      {"plain/path.css", "plain/path.css"},
      {"%41%62", "Ab"},
      {"%2e%2E/%2f", "..//"},
      {"a%20b", "a b"},
      {"%00", "\0"sv},
      // escapes that are not two hex digits stay as written
      {"%", "%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%g1", "%g1"},
      {"%1g", "%1g"},
      {"%%41", "%A"},
      {"100%", "100%"},
      {"%+1", "%+1"},
      // UTF-8, whole and broken: one U+FFFD per maximal ill-formed subpart
      {"%C3%A9", "\u00e9"},
      {"%F0%9F%98%80", "\U0001F600"},
      {"caf\xc3\xa9", "caf\u00e9"},
      {"%C3", "\uFFFD"},
      {"%C3%28", "\uFFFD("},
      {"%E2%82", "\uFFFD"},
      {"%E2%82x", "\uFFFDx"},
      {"%FF", "\uFFFD"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"%80abc", "\uFFFDabc"},
      {"%C0%AF", "\uFFFD\uFFFD"},                    // overlong "/"
      {"%E0%80%AF", "\uFFFD\uFFFD\uFFFD"},           // overlong "/"
      {"%ED%A0%80", "\uFFFD\uFFFD\uFFFD"},           // a surrogate
      {"%F4%90%80%80", "\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"%F0%9F%98", "\uFFFD"},
      {"%F0%9F%98%F0%9F%98%80", "\uFFFD\U0001F600"},
  };
  for (const Case& c : cases) EXPECT_EQ(percentDecode(c.in), c.out) << c.in;
}

TEST(FormKey, JoinsComponentsDroppingEmptyAndDot) {
  struct Case {
    std::string_view path, key;
  };
  // "/" and "\" both separate components, and empty components and those exactly "." are dropped.
  // ".." is kept as written and never resolved, so "assets/../index.html" stays a key the table
  // lacks. "..." and ". " are not ".", so they survive. Every result starts with "/" and none ends
  // with one unless it is the root.
  const Case cases[] = {
      {"", "/"},
      {"/", "/"},
      {"\\\\", "/"},
      {"index.html", "/index.html"},
      {"assets/app.css", "/assets/app.css"},
      {"assets//app.css", "/assets/app.css"},
      {"/assets/app.css/", "/assets/app.css"},
      {"./assets/./app.css/.", "/assets/app.css"},
      {"assets\\app.css", "/assets/app.css"},
      {"assets\\/\\app.css", "/assets/app.css"},
      {"..", "/.."},
      {"../index.html", "/../index.html"},
      {"assets/../index.html", "/assets/../index.html"},
      {"..\\..\\etc\\passwd", "/../../etc/passwd"},
      {"...", "/..."},
      {".hidden", "/.hidden"},
      {". /x", "/. /x"},
  };
  for (const Case& c : cases) EXPECT_EQ(formKey(c.path), c.key) << c.path;
}

// --- the policy header

TEST(Policy, AppendsHashesToScriptSrcOnly) {
  // Two made-up hash texts, so each expected string shows exactly where, and in what order, the
  // hashes are appended.
  const ScriptHash hashes[] = {{HashKind::Script, "'sha256-A='"},
                               {HashKind::Script, "'sha256-B='"}};
  const std::vector<std::string> styleOnly = {"style-src"};
  struct Case {
    std::string_view policy;
    std::vector<std::string> unmodifiable;
    std::string_view expected;
  };
  // Directive names and 'self' match regardless of case. Hashes go after the existing sources, and
  // 'self' is put first only when absent. Directives are rejoined with "; " after trimming blanks
  // and dropping empty ones. Only the first script-src is extended, and a policy without
  // script-src comes back unchanged.
  const Case cases[] = {
      {"default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'", styleOnly,
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='; style-src 'self' "
       "'unsafe-inline'"},
      // 'self' first when missing, and only once when present in any case
      {"script-src https://x", styleOnly, "script-src 'self' https://x 'sha256-A=' 'sha256-B='"},
      {"script-src", styleOnly, "script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"script-src 'SELF'", styleOnly, "script-src 'SELF' 'sha256-A=' 'sha256-B='"},
      {"Script-Src 'self'", styleOnly, "Script-Src 'self' 'sha256-A=' 'sha256-B='"},
      // directives named unmodifiable stay as they are
      {"script-src 'none'; style-src x",
       {"script-src", "style-src"},
       "script-src 'none'; style-src x"},
      {"script-src a", {"SCRIPT-SRC"}, "script-src a"},
      // blanks and empty directives are normalised away; only the first script-src counts
      {"  default-src   'self' ;;script-src\t'self';  ", styleOnly,
       "default-src 'self'; script-src 'self' 'sha256-A=' 'sha256-B='"},
      {"script-src a; script-src b", styleOnly,
       "script-src 'self' a 'sha256-A=' 'sha256-B='; script-src b"},
      // nothing to extend
      {"default-src 'self'", styleOnly, "default-src 'self'"},
      {"", styleOnly, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(policyWithHashes(c.policy, hashes, c.unmodifiable), c.expected) << c.policy;
}

// The hashes are those of the seven staged scripts: the three page scripts, the page workers'
// script and the three vendor scripts.
TEST(Policy, PageDocumentGetsSevenDirectivesAndSevenHashes) {
  // This goes through serve(), so the page document gets the real table's hashes and kPolicy.
  const AssetResponse r = serve("ferrodoc://app/index.html");
  const std::string* policy = r.header("Content-Security-Policy");
  ASSERT_NE(policy, nullptr);
  // kPolicy's seven directives, default-src through connect-src, must survive in number, so none
  // is added or lost.
  const auto directives = split(*policy, "; ");
  ASSERT_EQ(directives.size(), 7u) << *policy;

  const auto& table = embeddedAssetTable();
  for (const std::string& d : directives) {
    const auto words = split(d, " ");
    if (words[0] == "script-src") {
      // Nine words: "script-src", "'self'" and seven hashes. 'self' is not repeated because
      // kPolicy's script-src already has it.
      ASSERT_EQ(words.size(), 9u) << d;
      EXPECT_EQ(words[1], "'self'");
      for (size_t i = 0; i < 7; ++i) {
        // The hashes follow the table's own order, cspScriptHashes[0] first.
        EXPECT_EQ(words[2 + i], table.cspScriptHashes[i].text);
        EXPECT_TRUE(words[2 + i].starts_with("'sha256-") && words[2 + i].ends_with("='"))
            << words[2 + i];
      }
    } else {
      // Every other directive, style-src included, reads exactly as configured.
      EXPECT_NE(std::string(kPolicy).find(d), std::string::npos) << d;
    }
  }
  // style-src is not last, so it is followed by "; ", and it keeps 'unsafe-inline' as configured.
  EXPECT_NE(policy->find("style-src 'self' 'unsafe-inline'; "), std::string::npos);
  EXPECT_EQ(policy->find("nonce"), std::string::npos);
}

// --- serving

struct ServeCase {
  std::string_view url;
  std::string_view servedFile;  // whose bytes the body must be
  std::string_view type;
  // Whether a Content-Security-Policy header is expected. In these cases only the page document
  // carries one.
  bool policy;
};

// The document's edge cases, plus what keeps the table the only thing reachable.
TEST(ServeAsset, EdgeCases) {
  // Unknown, miscased, directory and ".."-bearing paths all fall back to /index.html with status
  // 200 and the policy. This happens because ".." is kept in the key and lookup is exact. A URL
  // from another origin has an empty path and lands on the document too. Escaped separators and
  // dots decode before the key is formed, so "assets%2Fapp%2ecss" reaches the stylesheet. Files
  // with an extension outside the table, such as .pfb, .bcmap or none, come out as text/html.
  const ServeCase cases[] = {
      {"ferrodoc://app/", "/index.html", "text/html", true},
      {"ferrodoc://app", "/index.html", "text/html", true},
      {"ferrodoc://app/index.html?tab=merge#top", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/app.css/", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/index", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/missing.css", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/missing.js", "/index.html", "text/html", true},
      {"ferrodoc://app/INDEX.HTML", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/APP.CSS", "/index.html", "text/html", true},
      {"ferrodoc://app/../index.html", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/../../../etc/passwd", "/index.html", "text/html", true},
      {"ferrodoc://app/%2e%2e/%2e%2e/etc/passwd", "/index.html", "text/html", true},
      {"ferrodoc://app/..%5c..%5cetc%5cpasswd", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/../assets/app.css", "/index.html", "text/html", true},
      {"ferrodoc://app//etc/passwd", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/vendor/pdfjs", "/index.html", "text/html", true},
      {"ferrodoc://app/%zz", "/index.html", "text/html", true},
      {"ferrodoc://app/%FF%FE", "/index.html", "text/html", true},
      {"https://example.com/assets/app.css", "/index.html", "text/html", true},
      {"ferrodoc://apple/assets/app.css", "/index.html", "text/html", true},
      // other spellings of a real asset's path
      {"ferrodoc://app/assets//app.css", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/./assets/./app.css", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/assets\\app.css", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/assets%5Capp.css", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/assets%2Fapp%2ecss", "/assets/app.css", "text/css", false},
      {"ferrodoc://app/assets/app.css?v=2", "/assets/app.css", "text/css", false},
      // the page's own assets and their types
      {"ferrodoc://app/index.html", "/index.html", "text/html", true},
      {"ferrodoc://app/assets/app.js", "/assets/app.js", "text/javascript", false},
      {"ferrodoc://app/assets/vendor/pdfjs/pdf.min.js", "/assets/vendor/pdfjs/pdf.min.js",
       "text/javascript", false},
      {"ferrodoc://app/assets/brand/ferrodoc-icon.svg", "/assets/brand/ferrodoc-icon.svg",
       "image/svg+xml", false},
      {"ferrodoc://app/assets/vendor/pdfjs/standard_fonts/LiberationSans-Regular.ttf",
       "/assets/vendor/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "application/font-sfnt",
       false},
      {"ferrodoc://app/assets/vendor/pdfjs/standard_fonts/FoxitSerif.pfb",
       "/assets/vendor/pdfjs/standard_fonts/FoxitSerif.pfb", "text/html", false},
      {"ferrodoc://app/assets/vendor/pdfjs/standard_fonts/LICENSE_FOXIT",
       "/assets/vendor/pdfjs/standard_fonts/LICENSE_FOXIT", "text/html", false},
      {"ferrodoc://app/assets/vendor/pdfjs/cmaps/78-H.bcmap",
       "/assets/vendor/pdfjs/cmaps/78-H.bcmap", "text/html", false},
      {"ferrodoc://app/assets/vendor/pdfjs/LICENSE.txt", "/assets/vendor/pdfjs/LICENSE.txt",
       "text/plain", false},
      {"ferrodoc://app/assets/vendor/THIRD_PARTY_LICENSES.txt",
       "/assets/vendor/THIRD_PARTY_LICENSES.txt", "text/plain", false},
  };
  for (const ServeCase& c : cases) {
    SCOPED_TRACE(c.url);
    const AssetResponse r = serve(c.url);
    // Every case here, fallbacks included, is answered with 200.
    EXPECT_EQ(r.status, 200);
    // EXPECT_TRUE around == makes a mismatch report only the file name rather than print both
    // bodies, some of them binary fonts.
    EXPECT_TRUE(bodyOf(r) == staged(c.servedFile)) << "body is not " << c.servedFile;
    EXPECT_EQ(typeOf(r), c.type);
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, c.policy);
    // ASSERT, so the dereference on the next line never meets a null pointer.
    ASSERT_NE(r.header("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*r.header("Access-Control-Allow-Origin"), "ferrodoc://app");
  }
}

// Every staged file is served as itself, with the type its name and content call for.
TEST(ServeAsset, EveryStagedFileWithItsType) {
  // Walks the staged folder itself, so a file present on disk but not in the table fails here. The
  // count at the end catches the reverse.
  const fs::path root = FERRODOC_WEB_DIR;
  size_t served = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    // generic_string gives forward slashes, so the relative path forms a valid URL on every
    // platform.
    const std::string path = entry.path().lexically_relative(root).generic_string();
    // The .stamp file at the root is not served from the table and is left out of the count.
    if (path == ".stamp") continue;
    SCOPED_TRACE(path);
    const AssetResponse r = serve("ferrodoc://app/" + path);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(bodyOf(r) == staged("/" + path));
    const std::string ext = fs::path(path).extension().string();
    // The fallback for names without a known extension. The checks below override it for the
    // extensions they name.
    std::string_view type = "text/html";  // CMaps, Type 1 fonts, licences without extension
    if (ext == ".js" || ext == ".mjs") type = "text/javascript";
    if (ext == ".css") type = "text/css";
    if (ext == ".svg") type = "image/svg+xml";
    if (ext == ".ttf") type = "application/font-sfnt";
    if (ext == ".txt") type = "text/plain";
    EXPECT_EQ(typeOf(r), type);
    // Only .html files carry the policy header.
    EXPECT_EQ(r.header("Content-Security-Policy") != nullptr, ext == ".html");
    ++served;
  }
  // Every staged file was served, so equal counts mean the table holds nothing beyond them.
  EXPECT_EQ(served, embeddedAssetTable().entries.size());
}

TEST(ServeAsset, HeadersAreExactlyTypePolicyAndOrigin) {
  ServeSettings s = settings();
  s.origin = "ferrodoc://other";
  const AssetResponse page = serveAsset(embeddedAssetTable(), "ferrodoc://other/", s);
  // The headers come in a fixed order: type, then policy, then origin.
  ASSERT_EQ(page.headers.size(), 3u);
  EXPECT_EQ(page.headers[0].first, "Content-Type");
  EXPECT_EQ(page.headers[1].first, "Content-Security-Policy");
  EXPECT_EQ(page.headers[2], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin",
                                                                  "ferrodoc://other"}));
  const AssetResponse sheet =
      serveAsset(embeddedAssetTable(), "ferrodoc://other/assets/app.css", s);
  // A non-page asset gets only the type and origin headers.
  ASSERT_EQ(sheet.headers.size(), 2u);
  EXPECT_EQ(typeOf(sheet), "text/css");
}

// --- bodies held at one time

constexpr std::string_view kWorkerUrl = "ferrodoc://app/assets/vendor/pdfjs/pdf.worker.min.js";

// A flood of requests for one asset holds one copy of it, whichever thread serves them; the
// copy goes with the last answer, and the next request decodes afresh. The page document keeps
// its own policy per answer, over the one shared text.
TEST(SharedBodies, AnswersOfOneAssetShareOneCopyUntilTheLastGoes) {
  SharedBodies bodies;
  ServeSettings s = settings();
  // Sharing is switched on only through this pointer; serve() elsewhere passes no store.
  s.shared = &bodies;
  const std::string worker = staged("/assets/vendor/pdfjs/pdf.worker.min.js");

  // The vector is sized before any thread starts, so each thread's reference to its own element
  // stays valid. No two threads write the same element.
  std::vector<AssetResponse> answers(16);
  std::vector<std::thread> threads;
  for (AssetResponse& a : answers)
    threads.emplace_back([&] { a = serveAsset(embeddedAssetTable(), kWorkerUrl, s); });
  for (std::thread& t : threads) t.join();
  for (const AssetResponse& a : answers) {
    ASSERT_EQ(a.status, 200);
    // Data pointers are compared, not contents, to prove all sixteen answers point into one
    // decoded buffer.
    EXPECT_EQ(a.body.data(), answers.front().body.data()) << "a copy of its own";
    EXPECT_EQ(typeOf(a), "text/javascript");
  }
  EXPECT_EQ(bodyOf(answers.front()), worker);
  // One body is held for sixteen answers.
  EXPECT_EQ(bodies.held(), 1u);

  // Held by the web view's stream alone now.
  std::shared_ptr<const Body::Bytes> kept = answers.front().body.shared();
  // Clearing the answers leaves kept as the only owner, and the store still counts the body.
  answers.clear();
  EXPECT_EQ(bodies.held(), 1u);
  kept.reset();
  // Once the last owner goes, the store counts nothing. held() follows live bodies, not past
  // requests.
  EXPECT_EQ(bodies.held(), 0u);
  // With nothing held, this request decodes again and must still give the staged bytes.
  const AssetResponse again = serveAsset(embeddedAssetTable(), kWorkerUrl, s);
  EXPECT_EQ(bodyOf(again), worker);

  // The copy keeps the same shared pointer, so both settings use one store.
  ServeSettings other = s;
  other.policy = "default-src 'none'; script-src 'none'";
  const AssetResponse page = serveAsset(embeddedAssetTable(), "ferrodoc://app/", s);
  const AssetResponse strict = serveAsset(embeddedAssetTable(), "ferrodoc://app/index.html", other);
  EXPECT_EQ(page.body.data(), strict.body.data());
  // The shared body matches the one served without any store.
  EXPECT_EQ(bodyOf(page), bodyOf(serve("ferrodoc://app/")));
  ASSERT_NE(page.header("Content-Security-Policy"), nullptr);
  ASSERT_NE(strict.header("Content-Security-Policy"), nullptr);
  // Each policy header starts with the first directive of its own settings.
  EXPECT_EQ(page.header("Content-Security-Policy")->find("default-src 'self'"), 0u);
  EXPECT_EQ(strict.header("Content-Security-Policy")->find("default-src 'none'"), 0u);

  // A name the table lacks leaves nothing held of its own: the document answers it.
  const AssetResponse missing = serveAsset(embeddedAssetTable(), "ferrodoc://app/no/such.js", s);
  EXPECT_EQ(missing.status, 200);  // the document answers unknown names
  EXPECT_EQ(bodies.held(), 2u);    // the worker and the document, held above
}

// Every answer starts, in the order asked, and never more at once than the limit, however its
// slot is let go: later, at once inside its own start, or thousands in a row.
TEST(AnswerQueue, EveryAnswerStartsInOrderWithinTheLimit) {
  // At most three answers are under way at once; the rest wait in submission order.
  AnswerQueue queue(3);
  std::vector<int> started;
  std::vector<AnswerQueue::Slot> held;
  size_t mostAtOnce = 0;
  for (int i = 0; i < 8; ++i)
    queue.submit([&, i](AnswerQueue::Slot slot) {
      started.push_back(i);
      // Sampled at every start, so any moment above the limit would be recorded.
      mostAtOnce = std::max(mostAtOnce, queue.underWay());
      if (i % 2 == 1) return;  // an answer done at once: its slot goes here
      held.push_back(std::move(slot));
    });
  // 0 held, 1 done at once, 2 and 3: 0, 2 held and 3 done; 4 held: three under way.
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4}));
  // Slots 0, 2 and 4 are still held, so three answers are under way and 5, 6 and 7 wait.
  EXPECT_EQ(queue.underWay(), 3u);
  EXPECT_EQ(queue.waiting(), 3u);
  while (!held.empty()) {
    // The Slot is moved out and erased before reset, because reset can start the next answer at
    // once and that answer may push onto held. Releasing 0 starts 5, which finishes at once and
    // starts 6, which is held. Releasing 2 starts 7, also done at once. Releasing 4 and 6 then
    // empties the queue.
    AnswerQueue::Slot last = std::move(held.front());
    held.erase(held.begin());
    last.reset();
  }
  // All eight answers started, still in submission order.
  EXPECT_EQ(started, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_LE(mostAtOnce, 3u);
  EXPECT_EQ(queue.underWay(), 0u);

  // A long run of answers done at once neither recurses nor loses one.
  int done = 0;
  // The blocker keeps one slot taken for the whole run, leaving two free. Each of the 100000
  // answers therefore starts inside its own submit and frees its slot at once, and done is checked
  // with no waiting.
  AnswerQueue::Slot blocker;
  queue.submit([&](AnswerQueue::Slot slot) { blocker = std::move(slot); });
  for (int i = 0; i < 100000; ++i) queue.submit([&](AnswerQueue::Slot) { ++done; });
  EXPECT_EQ(done, 100000);
  // Releasing the blocker leaves nothing under way and nothing waiting.
  blocker.reset();
  EXPECT_EQ(queue.underWay(), 0u);
  EXPECT_EQ(queue.waiting(), 0u);
}

// --- media types

TEST(MediaType, ContentSignatures) {
  struct Case {
    std::string_view bytes, type;
  };
  // The tar marker sits after 257 zero bytes and the ISO one after 32769, so detection must look
  // at those offsets, not only the start.
  const std::string tar = std::string(257, '\0') + "ustar\0" + "00";
  const std::string iso = std::string(32769, '\0') + "CD001";
  // Each zip case is "PK\x03\x04", 22 zero bytes, a byte equal to the name's length, then the
  // name; 0x11 is the 17 characters of "word/document.xml". That name tells docx from xlsx. For
  // epub and odt the name is "mimetype", and the text after it gives the type.
  const std::string zipDocx =
      "PK\x03\x04" + std::string(22, '\0') + "\x11\0\0\0"s + "word/document.xml";
  const std::string zipXlsx =
      "PK\x03\x04" + std::string(22, '\0') + "\x0f\0\0\0"s + "xl/workbook.xml";
  const std::string zipEpub =
      "PK\x03\x04" + std::string(22, '\0') + "\x08\0\0\0"s + "mimetype" + "application/epub+zip";
  const std::string zipOdt = "PK\x03\x04" + std::string(22, '\0') + "\x08\0\0\0"s + "mimetype" +
                             "application/vnd.oasis.opendocument.text";
  const std::string zipPlain = "PK\x03\x04" + std::string(22, '\0') + "\x05\0\0\0"s + "a.txt";
  // 4 + 2 + 22 bytes put "OpusHead" at offset 28. That marker is what separates this case from the
  // plain audio/ogg one below.
  const std::string opus = std::string("OggS\0\x02"sv) + std::string(22, '\0') + "OpusHead";
  // 2 + 12 bytes put the 0x28 value at offset 14, after "BM".
  const std::string bmp = "BM" + std::string(12, '\0') + "\x28\0\0\0"s + std::string(12, '\0');
  const Case cases[] = {
      {"\x7f\x45LF\x02\x01\x01"sv, "application/x-executable"},
      {"MZ\x90\0"sv, "application/vnd.microsoft.portable-executable"},
      {"\xcf\xfa\xed\xfe\x07\0\0\x01"sv, "application/x-mach-binary"},
      {"\xca\xfe\xba\xbe\0\0\0\x02"sv, "application/x-mach-binary"},
      {"\xca\xfe\xba\xbe\0\0\0\x34"sv, "application/java-vm"},
      {"\0asm\x01\0\0\0"sv, "application/wasm"},
      {zipPlain, "application/zip"},
      {zipDocx, "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {zipXlsx, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {zipEpub, "application/epub+zip"},
      {zipOdt, "application/vnd.oasis.opendocument.text"},
      {"\x1f\x8b\x08\0"sv, "application/gzip"},
      {"7z\xbc\xaf\x27\x1c\0\x04"sv, "application/x-7z-compressed"},
      {"Rar!\x1a\x07\x01\0"sv, "application/vnd.rar"},
      {"\xfd\x37zXZ\0\0"sv, "application/x-xz"},
      {"BZh91AY&SY", "application/x-bzip2"},
      {tar, "application/x-tar"},
      {iso, "application/x-iso9660-image"},
      {"\x28\xb5\x2f\xfd\x00"sv, "application/zstd"},
      {"%PDF-1.7\n", "application/pdf"},
      {"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv, "application/x-ole-storage"},
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"sv, "image/png"},
      {"\xff\xd8\xff\xe0\0\x10JFIF"sv, "image/jpeg"},
      {"GIF89a\x01\0"sv, "image/gif"},
      {"RIFF\x24\0\0\0WEBPVP8 "sv, "image/webp"},
      {bmp, "image/bmp"},
      {"II*\0\x08\0\0\0"sv, "image/tiff"},
      {"MM\0*\0\0\0\x08"sv, "image/tiff"},
      {"\0\0\x01\0\x01\0\x10\x10"sv, "image/vnd.microsoft.icon"},
      {"8BPS\0\x01"sv, "image/vnd.adobe.photoshop"},
      {"\0\0\0\x18\x66typheic\0\0\0\0mif1heic"sv, "image/heic"},
      {"\0\0\0\x1c\x66typmif1\0\0\0\0mif1avifmiaf"sv, "image/avif"},
      {"\0\0\0\x1c\x66typavif\0\0\0\0avifmif1miaf"sv, "image/avif"},
      {"\0\0\0\x18\x66typisom\0\0\x02\0isomiso2"sv, "video/mp4"},
      {"\0\0\0\x14\x66typqt  \0\0\0\0qt  "sv, "video/quicktime"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x86\x81\x01\x42\x82\x84webm"sv, "video/webm"},
      {"\x1a\x45\xdf\xa3\x9f\x42\x82\x88matroska"sv, "video/x-matroska"},
      {"RIFF\x24\0\0\0AVI LIST"sv, "video/x-msvideo"},
      {opus, "audio/opus"},
      {"OggS\0\x02\0\0"sv, "audio/ogg"},
      {"fLaC\0\0\0\x22"sv, "audio/x-flac"},
      {"RIFF\x24\0\0\0WAVEfmt "sv, "audio/x-wav"},
      {"ID3\x03\0\0\0"sv, "audio/mpeg"},
      {"\xff\xfb\x90\x64"sv, "audio/mpeg"},
      {"MThd\0\0\0\x06"sv, "audio/midi"},
      {"\0\x01\0\0\0\x13\x01\0"sv, "application/font-sfnt"},
      {"OTTO\0\x0a"sv, "application/font-sfnt"},
      {"wOFF\0\x01\0\0"sv, "application/font-woff"},
      {"wOF2\0\x01\0\0"sv, "application/font-woff"},
      // text that announces itself
      {"<!doctype html>\n<html>", "text/html"},
      {" \t\r\n\f<!DOCTYPE HTML PUBLIC", "text/html"},
      {"<html lang=\"en\">", "text/html"},
      {"<HEAD>", "text/html"},
      {"<body\n>", "text/html"},
      {"<script>alert(1)</script>", "text/html"},
      {"<!-- a comment", "text/html"},
      {"<a href=x>", "text/html"},
      {"<p>", "text/html"},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\necho", "text/x-shellscript"},
      {"#!AMR\n", "audio/amr"},
  };
  for (const Case& c : cases) {
    // The test bytes are viewed as unsigned bytes, the form mediaTypeFor takes.
    const std::span<const unsigned char> bytes(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // ".bin" would give application/octet-stream: anything else came from the content.
    EXPECT_EQ(mediaTypeFor("file.bin", bytes), c.type) << c.type;
  }
}

TEST(MediaType, ExtensionTableAndWhenContentIsNotConsulted) {
  struct Case {
    std::string_view path, bytes, type;
  };
  // An extension in the table wins over content, even a PNG signature under .svg. Extensions match
  // case-sensitively on the text after the last ".", so "a.JS" and "dir.v2/LICENSE" miss. A name
  // without a known extension, including the empty name, goes to content and then falls back to
  // text/html. "page.svgz" becomes text/xml from its content. HTML is only recognised from known
  // openings: "<bogus>", "<htmlish>" and a custom element stay with their name's type.
  const Case cases[] = {
      {"a.bin", "data", "application/octet-stream"},
      {"a.css", "body{}", "text/css"},
      {"a.less", "@x: 1;", "text/css"},
      {"a.sass", "a", "text/css"},
      {"a.styl", "a", "text/css"},
      {"a.csv", "1,2", "text/csv"},
      {"a.html", "hello", "text/html"},
      {"a.ico", "not an icon", "image/vnd.microsoft.icon"},
      {"a.js", "let x;", "text/javascript"},
      {"a.mjs", "export {};", "text/javascript"},
      {"a.json", "{}", "application/json"},
      {"a.jsonld", "{}", "application/ld+json"},
      {"a.mp4", "x", "video/mp4"},
      {"a.rtf", "x", "application/rtf"},
      {"a.svg", "<svg/>", "image/svg+xml"},
      {"a.txt", "hello", "text/plain"},
      {"a.unknown", "hello", "text/html"},
      {"LICENSE_FOXIT", "// Copyright", "text/html"},
      {"dir.v2/LICENSE", "x", "text/html"},  // after the last "." comes "v2/LICENSE"
      {"a.tar.gz", "not gzip", "text/html"},
      {"a.JS", "let x;", "text/html"},
      {"", "", "text/html"},
      // an SVG is never content-tested; a recognised "text/plain" falls through to the name
      {"icon.svg", "<?xml version=\"1.0\"?><svg/>", "image/svg+xml"},
      {"icon.svg", "\x89PNG\r\n\x1a\n", "image/svg+xml"},
      {"icon.svg", "<!doctype html>", "image/svg+xml"},
      {"page.svgz", "<?xml version=\"1.0\"?>", "text/xml"},
      {"a.css", "\xef\xbb\xbf\x62ody{}", "text/css"},  // BOM + "body{}"
      {"a.txt", "\xff\xfeh\0i\0"sv, "text/plain"},
      // weak lookalikes are text, not images or archives
      {"a.txt", "BMW and other cars", "text/plain"},
      {"a.txt", "<htmlish>", "text/plain"},
      {"a.txt", "<bogus>", "text/plain"},
      {"a.css", "<a-custom-element>", "text/css"},
  };
  for (const Case& c : cases) {
    const std::span<const unsigned char> bytes(
        reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    EXPECT_EQ(mediaTypeFor(c.path, bytes), c.type) << c.path << " " << c.bytes;
  }
}

}  // namespace
}  // namespace ferrodoc
