#pragma once
// The plugins' own scopes: the paths the page may write, the addresses it may open.
#include <sys/types.h>

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/expected.h"

namespace ferrodoc {

// Which file a path named: device and inode.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// An admitted path ready to open, and the file it named when the dialog returned it (nothing
// when none was there then).
struct WriteTarget {
  std::string path;
  std::optional<FileIdentity> chosenFile;
};

// The paths the save dialog has returned while the application runs; nothing else is
// writable. Safe to use from several threads.
class WritablePaths {
 public:
  // Admits an absolute path without ".." components, remembering where its folder really
  // is, and which regular file it names now, if any. False (nothing admitted) for any other
  // path.
  bool admit(std::string_view path);

  // For exactly an admitted path (after lexical normalising) whose folder still resolves to
  // the same real folder: the path to open, in that real folder. Otherwise
  // "forbidden path: " + path.
  Expected<std::string> check(std::string_view path) const;
  // The same, with the file the path named at admission.
  Expected<WriteTarget> target(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  struct Admitted {
    std::string realFolder;
    std::optional<FileIdentity> file;
  };
  // lexically normal path -> what it was at admission
  std::unordered_map<std::string, Admitted> admitted_;
};

// http and https addresses only (scheme case-insensitive), with "//" and a host, and no
// spaces or control characters anywhere.
bool openerAllows(std::string_view url);
std::string openerRefusal(std::string_view url);  // "Not allowed to open url " + url

}  // namespace ferrodoc
