#pragma once
// Files the user dropped on the window, each readable once by the page through an unguessable
// address on the own scheme. Nothing else on disk can be reached that way.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "assets/serve.h"

namespace ferrodoc {

inline constexpr std::string_view kDropPrefix = "/__drop/";

// The largest dropped file handed on: the page reads a dropped file whole into one buffer, and
// its engine makes no buffer larger than this. A larger one could only end the page's process.
inline constexpr uint64_t kMaxDroppedBytes = uint64_t(1) << 32;

class DroppedFiles {
 public:
  // Registers a dropped path and the file it names now; gives the address the page reads it
  // from. Only that same file is served there: one put in its place since is refused.
  std::string add(const std::string& path);

  // The answer for a request URL if it names a dropped file (the file's bytes, once, read from
  // disk as the web view takes them), else nothing. Unknown or used addresses get 404, a file
  // grown past kMaxDroppedBytes since the drop 413.
  std::optional<AssetResponse> serve(std::string_view url);

  // The script that hands the dropped files to the page as a drop at (x, y). What cannot be
  // read as a regular file now (a folder, no permission, gone, no local path: "", larger than
  // kMaxDroppedBytes) is left out and only counted, so the page can say how many it skipped;
  // the files too large are counted among those and once more on their own, so the page can
  // say why.
  std::string dropScript(double x, double y, const std::vector<std::string>& paths);

 private:
  struct Pending {
    std::string path;  // with every link resolved at the drop
    std::optional<std::pair<dev_t, ino_t>> identity;  // the regular file there then
  };
  std::mutex mutex_;
  std::unordered_map<std::string, Pending> pending_;  // token -> what was dropped
};

}  // namespace ferrodoc
