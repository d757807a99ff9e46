// Serving cost: the pdf.js worker (the largest asset) through serveAsset, and lookups of every key.
// With --dump FILE it writes the worker's Brotli stream so the script can time `brotli -d` on it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "assets/asset_table.h"
#include "assets/serve.h"

using namespace ferrodoc;
using Clock = std::chrono::steady_clock;

static const char* kWorker = "/assets/vendor/pdfjs/pdf.worker.min.js";

int main(int argc, char** argv) {
  const EmbeddedAssetTable& table = embeddedAssetTable();
  if (argc == 3 && std::strcmp(argv[1], "--dump") == 0) {
    for (const AssetEntry& e : table.entries)
      if (e.keyView() == kWorker) {
        std::ofstream(argv[2], std::ios::binary)
            .write(reinterpret_cast<const char*>(e.data), std::streamsize(e.dataLength));
        return 0;
      }
    return 1;
  }
  ServeSettings settings;
  settings.policy = "default-src 'self'; script-src 'self'";
  const int serves = 200;
  size_t bytes = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < serves; ++i)
    bytes += serveAsset(table, std::string("ferrodoc://app") + kWorker, settings).body.size();
  double serveMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / serves;

  // As in a flood: another answer of the worker still holds its body, which is shared.
  SharedBodies bodies;
  settings.shared = &bodies;
  const AssetResponse held = serveAsset(table, std::string("ferrodoc://app") + kWorker, settings);
  t0 = Clock::now();
  for (int i = 0; i < serves; ++i)
    bytes += serveAsset(table, std::string("ferrodoc://app") + kWorker, settings).body.size();
  double sharedMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / serves;

  // Lookup alone: hash and compare, without decoding.
  const int rounds = 20000;
  size_t hits = 0;
  t0 = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (const AssetEntry& e : table.entries) {
      size_t i = perfectHashIndex(e.keyView(), table.hashKey, table.displacements.size(),
                                  table.displacements, table.entries.size());
      hits += table.entries[i].keyLength == e.keyLength;
    }
  double lookupNs = std::chrono::duration<double, std::nano>(Clock::now() - t0).count() /
                    (double(rounds) * double(table.entries.size()));
  std::printf(
      "serve_worker_ms %.3f\nserve_worker_shared_ms %.4f\nworker_bytes %zu\nlookup_ns %.1f\n"
      "hits %zu\n",
      serveMs, sharedMs, bytes / (2 * serves), lookupNs, hits);
  return 0;
}
