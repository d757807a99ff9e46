#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// The releases that check has handed to the page, by resource number. Only the newest few
// are kept: the page asks rarely, and a looping page must not grow this without end.
class UpdateTable {
 public:
  static constexpr size_t kKept = 16;
  uint32_t add(ReleaseInfo release);
  std::shared_ptr<const ReleaseInfo> find(uint32_t rid) const;

 private:
  mutable std::mutex mutex_;
  uint32_t next_ = 1;
  std::map<uint32_t, std::shared_ptr<const ReleaseInfo>> releases_;
};

// check {} -> null | { rid, currentVersion, version, date, body, rawJson }
// download_and_install { rid, onEvent } -> installer started, then the process ends (code 0).
// download and install (the separate steps) are refused as unsupported.
Plugin makeUpdaterPlugin(const Services& services, UpdateTable& table,
                         std::atomic<bool>& installing);

}  // namespace ferrodoc
