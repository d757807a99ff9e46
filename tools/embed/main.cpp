// ferrodoc-embed <webdir> <outdir>: the staged page folder becomes the asset table source.
#include <cstdio>

#include "embed.h"

// Runs generate on the page folder and output folder; a failure goes to stderr with exit code 1,
// and success prints a summary of files, stored bytes and script hashes.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ferrodoc-embed <webdir> <outdir>\n");
    return 2;
  }
  auto model = ferrodoc::embed::generate(argv[1], argv[2]);
  if (!model) {
    std::fprintf(stderr, "ferrodoc-embed: %s\n", model.error().c_str());
    return 1;
  }
  size_t stored = 0;
  // Adds up the compressed stream sizes, not the original page bytes.
  for (const auto& asset : model->assets) stored += asset.stream.size();
  std::printf("ferrodoc-embed: %zu files, %zu bytes stored, %zu script hashes\n",
              model->assets.size(), stored, model->scriptHashes.size());
  return 0;
}
