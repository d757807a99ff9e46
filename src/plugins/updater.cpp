/*
 * Implements the updater plugin over the Services updater hooks and a shared UpdateTable. check
 * stores a newer release and gives the page its resource number; download_and_install takes that
 * number back, looks the release up and runs the installer once at a time. The separate download
 * and install steps are always refused.
 */
#include "plugins/updater.h"

namespace ferrodoc {
namespace {

nlohmann::json optionalText(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

Expected<nlohmann::json> check(const Services& services, UpdateTable& table) {
  if (!services.updater.check) return Error{"the updater is not available"};
  auto found = services.updater.check();
  if (!found) return Error{found.error()};
  if (!found->has_value()) return nlohmann::json(nullptr);
  ReleaseInfo& release = **found;
  nlohmann::json answer = {{"currentVersion", services.updater.currentVersion},
                           {"version", release.version},
                           {"date", optionalText(release.date)},
                           {"body", optionalText(release.body)},
                           {"rawJson", release.rawJson}};
  // The answer has already copied the release's fields, so the release can be moved into the
  // table.
  answer["rid"] = table.add(std::move(release));
  return answer;
}

Expected<nlohmann::json> downloadAndInstall(const Services& services, UpdateTable& table,
                                            std::atomic<bool>& installing,
                                            const InvokeMessage& message) {
  const auto* rid = args::find(message.payload, "rid");
  // Resource numbers are the uint32 keys that add hands out. Negative, fractional and larger
  // values are refused before the lookup.
  if (!rid || !rid->is_number_unsigned() || rid->get<unsigned long long>() > UINT32_MAX)
    return args::invalid(message, "rid must be a resource number");
  auto release = table.find(static_cast<uint32_t>(rid->get<unsigned long long>()));
  if (!release) return Error{"no update with resource number " + rid->dump()};
  if (!services.updater.downloadAndInstall) return Error{"the updater is not available"};
  // Two installers at once would fight over the same files.
  if (installing.exchange(true)) return Error{"an update is already being installed"};
  auto done = services.updater.downloadAndInstall(*release);
  if (!done) {
    installing = false;
    return Error{done.error()};
  }
  // Without an exit hook, a successful install just answers null.
  if (services.exitProcess) services.exitProcess(0);
  return nlohmann::json(nullptr);
}

Expected<nlohmann::json> stepUnsupported(const InvokeMessage& message) {
  return Error{message.cmd + " is not supported: use downloadAndInstall"};
}

}  // namespace

uint32_t UpdateTable::add(ReleaseInfo release) {
  std::lock_guard lock(mutex_);
  // Numbers start at 1 and grow. With kKept at 16, adding the 17th release erases key 1, the
  // smallest key and so the oldest entry in the ordered map.
  const uint32_t rid = next_++;
  releases_[rid] = std::make_shared<const ReleaseInfo>(std::move(release));
  while (releases_.size() > kKept) releases_.erase(releases_.begin());
  return rid;
}

std::shared_ptr<const ReleaseInfo> UpdateTable::find(uint32_t rid) const {
  std::lock_guard lock(mutex_);
  auto it = releases_.find(rid);
  // The shared pointer keeps a found release alive during installation even if later adds evict it
  // from the table.
  return it == releases_.end() ? nullptr : it->second;
}

Plugin makeUpdaterPlugin(const Services& services, UpdateTable& table,
                         std::atomic<bool>& installing) {
  return Plugin{"updater",
                {{"check", [&services, &table](const InvokeMessage&) { return check(services, table); }},
                 {"download_and_install",
                  [&services, &table, &installing](const InvokeMessage& m) {
                    return downloadAndInstall(services, table, installing, m);
                  }},
                 {"download", stepUnsupported},
                 {"install", stepUnsupported}}};
}

}  // namespace ferrodoc
