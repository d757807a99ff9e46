// ferrodoc-e2e-front <page-folder>: answers HTTP GET on a free loopback port exactly as the
// shell answers its own scheme: the folder becomes an asset table (the same lookup, Brotli
// streams and script hashes as the embedded one), each request goes through serveAsset, and
// the page gets the application context's policy. It prints "listening <origin>" once ready
// and ends when its standard input closes, so it never outlives the test that started it.
#include <arpa/inet.h>
#include <brotli/encode.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/context.h"
#include "assets/serve.h"
#include "embed.h"

using namespace ferrodoc;

namespace {

// The table's backing store, kept alive for the process.
struct FolderTable {
  // Owns the key strings and compressed streams; every vector below holds pointers into these
  // strings, so nothing here may be resized once buildTable has taken views.
  embed::TableModel model;
  std::vector<AssetEntry> entries;
  std::vector<ScriptHash> scriptHashes;
  std::vector<std::vector<ScriptHash>> inlineHashes;
  std::vector<InlineHashEntry> inlineEntries;
  // Refers to the vectors above; it stays valid only while this FolderTable stays where it is,
  // which is why main keeps it in static storage.
  EmbeddedAssetTable table{};
};

// Ends the process at once, with no cleanup, so start-up errors reach the test as exit status 1
// and a message on stderr.
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "ferrodoc-e2e-front: %s\n", why.c_str());
  std::exit(1);
}

// A low quality keeps start-up quick; the decoder and the window are what the shell uses.
std::string compressFast(std::string_view bytes) {
  // A zero bound means the library could not compute one; input size plus 1024 bytes is then used
  // as the buffer.
  size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
  if (size == 0) size = bytes.size() + 1024;
  std::string out(size, '\0');
  // Quality 4 with a 22-bit window. size goes in as the buffer's capacity and comes back as the
  // compressed length, hence the resize below.
  if (!BrotliEncoderCompress(4, 22, BROTLI_MODE_GENERIC, bytes.size(),
                             reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data())))
    fail("cannot compress");
  out.resize(size);
  return out;
}

// Builds two perfect-hash tables from the folder: one over every file key for the assets, and one
// over the HTML pages for their inline script hashes. Views for the EmbeddedAssetTable are only
// taken after both models are complete.
void buildTable(const char* folder, FolderTable& t) {
  auto files = embed::readPageFolder(folder);
  if (!files) fail(files.error());
  std::vector<std::string> keys;
  for (const auto& f : *files) keys.push_back(f.key);
  // (n + 4) / 5 is n / 5 rounded up, so 12 keys get 3 displacement pairs.
  auto hash = embed::buildPerfectHash(keys, (keys.size() + 4) / 5);
  if (!hash) fail(hash.error());
  t.model.hashKey = hash->hashKey;
  t.model.displacements = hash->displacements;
  t.model.assets.resize(files->size());

  std::vector<embed::InlineEntry> pages;
  for (size_t i = 0; i < files->size(); ++i) {
    const embed::PageFile& f = (*files)[i];
    // slotOf[i] is where the i-th key hashes to, so the assets end up in hash-slot order, the
    // order the lookup reads them in.
    t.model.assets[hash->slotOf[i]] = {f.key, compressFast(f.bytes)};
    if (f.key.ends_with(".js") || f.key.ends_with(".mjs"))
      t.model.scriptHashes.push_back(embed::scriptHash(f.bytes));
    if (f.key.ends_with(".html")) {
      embed::InlineEntry page{f.key, {}};
      for (std::string_view s : embed::inlineScripts(f.bytes)) page.hashes.push_back(embed::scriptHash(s));
      pages.push_back(std::move(page));
    }
  }
  // Sorted by text, so the shared list does not depend on the order the folder was read in.
  std::sort(t.model.scriptHashes.begin(), t.model.scriptHashes.end());
  if (pages.empty()) fail("the folder holds no HTML page");
  std::vector<std::string> pageKeys;
  for (const auto& p : pages) pageKeys.push_back(p.key);
  auto inlineHash = embed::buildPerfectHash(
      pageKeys, pageKeys.size() <= embed::kMostKeysForOnePair ? 1 : (pageKeys.size() + 4) / 5);
  if (!inlineHash) fail(inlineHash.error());
  t.model.inlineHashKey = inlineHash->hashKey;
  t.model.inlineDisplacements = inlineHash->displacements;
  t.model.inlineEntries.resize(pages.size());
  // Pages are moved into their hash slots, as the assets were.
  for (size_t i = 0; i < pages.size(); ++i) t.model.inlineEntries[inlineHash->slotOf[i]] = std::move(pages[i]);

  for (const auto& a : t.model.assets)
    t.entries.push_back({a.key.data(), a.key.size(),
                         reinterpret_cast<const unsigned char*>(a.stream.data()), a.stream.size()});
  for (const auto& h : t.model.scriptHashes) t.scriptHashes.push_back({HashKind::Script, h});
  // All inner lists are built before any InlineHashEntry refers to one, so the outer vector does
  // not grow after views into it exist.
  for (const auto& p : t.model.inlineEntries) {
    std::vector<ScriptHash> list;
    for (const auto& h : p.hashes) list.push_back({HashKind::Script, h});
    t.inlineHashes.push_back(std::move(list));
  }
  for (size_t i = 0; i < t.model.inlineEntries.size(); ++i)
    t.inlineEntries.push_back({t.model.inlineEntries[i].key.data(), t.model.inlineEntries[i].key.size(),
                               t.inlineHashes[i]});
  // Positional order: asset hash key, displacements, entries, shared hashes, then the inline key,
  // displacements and entries.
  t.table = {t.model.hashKey, t.model.displacements, t.entries, t.scriptHashes,
             t.model.inlineHashKey, t.model.inlineDisplacements, t.inlineEntries};
}

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL makes a peer that has gone away give an error here rather than a SIGPIPE that
    // would end the process.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    // Zero bytes sent counts as failure too, so the loop cannot spin forever.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void reply(int fd, int status, const char* reason, const std::vector<std::pair<std::string, std::string>>& headers,
           const std::vector<unsigned char>& body, bool withBody) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
  for (const auto& [k, v] : headers) head += k + ": " + v + "\r\n";
  // Content-Length always gives the body's size, even when withBody is false, so a HEAD answer
  // carries the length of the GET answer.
  head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  // One request per connection: handle closes the socket after replying.
  head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (sendAll(fd, head.data(), head.size()) && withBody && !body.empty())
    sendAll(fd, reinterpret_cast<const char*>(body.data()), body.size());
}

void handle(int fd, const EmbeddedAssetTable& table, const ServeSettings& settings, const std::string& origin) {
  std::string request;
  char buf[4096];
  // Reads only until the blank line that ends the headers, or 64 KiB at most; any request body is
  // never read.
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    request.append(buf, static_cast<size_t>(n));
  }
  const size_t lineEnd = request.find("\r\n");
  const std::string line = request.substr(0, lineEnd);
  const size_t sp1 = line.find(' ');
  // When the first space is missing the search starts at 0; the result is then irrelevant, because
  // the check below rejects that case anyway.
  const size_t sp2 = line.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
  if (lineEnd == std::string::npos || sp1 == std::string::npos || sp2 == std::string::npos) {
    reply(fd, 400, "Bad Request", {{"Content-Type", "text/plain"}}, {}, true);
  } else {
    const std::string method = line.substr(0, sp1);
    const std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    // The target must begin with '/', so origin + target stays a URL on this server's origin.
    if ((method != "GET" && method != "HEAD") || target.empty() || target.front() != '/') {
      reply(fd, 405, "Method Not Allowed", {{"Content-Type", "text/plain"}, {"Allow", "GET, HEAD"}}, {}, true);
    } else {
      const AssetResponse r = serveAsset(table, origin + target, settings);
      // serveAsset gives 200 or 500, so every status that is not 200 gets the 500 reason text; the
      // body is sent only for GET.
      reply(fd, r.status, r.status == 200 ? "OK" : "Internal Server Error", r.headers, r.body, method == "GET");
    }
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ferrodoc-e2e-front <page-folder>\n");
    return 2;
  }
  // Static, because detached handler threads hold references to the table and the settings for as
  // long as the process lives.
  static FolderTable folder;
  buildTable(argv[1], folder);
  auto ctx = buildApplicationContext(folder.table);
  if (!ctx) fail(ctx.error());
  // Taken from the same application context the shell builds, so pages get the policy the shell
  // would give them.
  static const std::string policy = ctx->config.security.policyText();

  const int server = ::socket(AF_INET, SOCK_STREAM, 0);
  if (server < 0) fail("no socket");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;  // the system picks a free port
  if (::bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(server, 64) != 0)
    fail(std::string("cannot listen: ") + std::strerror(errno));
  // Reads back the port the system chose, since the address was bound with port 0.
  socklen_t len = sizeof addr;
  ::getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len);
  static const std::string origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  static ServeSettings settings;
  settings.origin = origin;
  settings.policy = policy;
  settings.unmodifiable = ctx->config.security.unmodifiableDirectives;

  // Standard input closing means the test process is gone.
  std::thread([] {
    char c;
    while (::read(0, &c, 1) > 0) {}
    // _Exit ends the process without running destructors, so handler threads still running do not
    // touch destroyed statics.
    std::_Exit(0);
  }).detach();

  // The line the test waits for; the flush matters because stdout to a pipe is fully buffered.
  std::printf("listening %s\n", origin.c_str());
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept(server, nullptr, nullptr);
    // A failed accept is simply retried.
    if (fd < 0) continue;
    // One detached thread per connection; the arguments go by reference to the static objects.
    std::thread(handle, fd, std::cref(folder.table), std::cref(settings), std::cref(origin)).detach();
  }
}
