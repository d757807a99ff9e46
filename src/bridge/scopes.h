#pragma once
// The plugins' own scopes: the paths the page may write, the addresses it may open.
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/expected.h"

namespace ferrodoc {

// The paths the save dialog has returned while the application runs; nothing else is
// writable. Safe to use from several threads.
class WritablePaths {
 public:
  // Admits an absolute path without ".." components, remembering where its folder really
  // is. False (nothing admitted) for any other path.
  bool admit(std::string_view path);

  // For exactly an admitted path (after lexical normalising) whose folder still resolves to
  // the same real folder: the path to open, in that real folder. Otherwise
  // "forbidden path: " + path.
  Expected<std::string> check(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  // lexically normal path -> real path of its folder at admission
  std::unordered_map<std::string, std::string> admitted_;
};

// http and https addresses only (scheme case-insensitive), with "//" and a host, and no
// spaces or control characters anywhere.
bool openerAllows(std::string_view url);
std::string openerRefusal(std::string_view url);  // "Not allowed to open url " + url

}  // namespace ferrodoc
