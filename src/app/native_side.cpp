/*
 * Builds the native side of the page bridge: the page scripts with the invoke key and OS facts
 * filled in, the system services the plugins call, and the NativeCalls that runs them. One
 * Cancellation made here is shared by the services, the updater and NativeCalls; raising it
 * through shutdown also lets go of workers waiting on the main thread.
 */
#include "app/native_side.h"

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <nlohmann/json.hpp>

#include "app/failure.h"
#include "bridge/message.h"
#include "bridge/page_scripts.h"
#include "build_settings.h"
#include "plugins/os.h"
#include "update/updater.h"

// The current environment, passed on to the relaunched process.
extern char** environ;

namespace ferrodoc {

namespace {

// Plain text replacement: the key may hold "$" and other characters a pattern would read.
std::string fill(std::string_view source, std::string_view placeholder, const std::string& value) {
  std::string out(source);
  size_t at = out.find(placeholder);
  // A script without its placeholder ends the process at once with exit code 101.
  if (at == std::string::npos)
    fail("the page API script lacks its placeholder " + std::string(placeholder));
  out.replace(at, placeholder.size(), value);
  return out;
}

std::vector<std::string> renderScripts(const std::string& invokeKey) {
  std::vector<std::string> out;
  for (const PageScript& s : ferrodoc::pageScripts()) {
    // The key goes in as a JSON string literal, quotes and escapes included, so the script
    // receives it verbatim.
    if (s.name == "core")
      out.push_back(fill(s.source, "__FERRODOC_INVOKE_KEY__", nlohmann::json(invokeKey).dump()));
    else if (s.name == "init-os")
      out.push_back(fill(s.source, "__FERRODOC_OS_FACTS__",
                         osFactsJson(detectOsFacts())
                             .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
    else
      out.emplace_back(s.source);
  }
  return out;
}

// One running process starts at most one successor: calls while it is under way (this process
// is ending) start nothing more.
std::atomic<bool> gRelaunched{false};

Expected<Done> relaunch() {
  // exchange makes a concurrent second call return Done without spawning; the flag is reset on
  // each failure so a later attempt can still run.
  if (gRelaunched.exchange(true)) return Done{};
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    gRelaunched = false;
    return Error{"the running executable could not be found"};
  }
  // readlink does not terminate its result, hence the byte kept free and the terminator written
  // here.
  exe[n] = '\0';
  char* argv[] = {exe, nullptr};
  pid_t pid = 0;
  if (int rc = posix_spawn(&pid, exe, nullptr, nullptr, argv, environ); rc != 0) {
    gRelaunched = false;
    // posix_spawn reports its error as the return value, not through errno.
    return Error{std::string("the application could not be started again: ") + strerror(rc)};
  }
  // On success this process ends on the main thread; the successor is already running.
  platform::exitOnMainThread(0);
  return Done{};
}

Services makeServices(const ApplicationContext& ctx, std::shared_ptr<Cancellation> closing) {
  Services s;
  s.closing = closing;
  s.saveDialog = [](const std::optional<std::string>& defaultPath,
                    const std::vector<FileFilter>& filters) {
    return platform::showSaveDialog(defaultPath.value_or(""), filters);
  };
  s.openUrl = [](const std::string& url) -> Expected<Done> {
    auto opened = platform::openUri(url);
    if (!opened) return Error{opened.error()};
    return Done{};
  };
  s.writeStaged = [](uint64_t token, int fd) { return platform::writeStagedBytes(token, fd); };
  s.relaunch = relaunch;
  s.exitProcess = [](int code) { platform::exitOnMainThread(code); };

  update::UpdaterOptions options;
  options.caFile = build::kUpdateCaFile;
  options.maxDownloadBytes = size_t(build::kUpdateMaxBytes);
  options.cancel = closing.get();  // lives as long as the services hold `closing`
  // One updater is shared by both lambdas through the shared_ptr they capture.
  auto updater = std::make_shared<update::Updater>(ctx.config.updater, ctx.package.version, options);
  s.updater.currentVersion = ctx.package.version.toString();
  s.updater.check = [updater]() -> Expected<std::optional<ReleaseInfo>> {
    auto release = updater->check();
    if (!release) return Error{release.error()};
    if (!*release) return std::optional<ReleaseInfo>{};
    const update::Release& r = **release;
    ReleaseInfo info;
    info.version = r.version.toString();
    if (!r.pubDate.empty()) info.date = r.pubDate;
    if (!r.notes.empty()) info.body = r.notes;
    // Parsed without exceptions: invalid release JSON leaves a discarded value instead of failing
    // the check.
    info.rawJson = nlohmann::json::parse(r.rawJson, nullptr, false);
    info.native = r;
    return std::optional<ReleaseInfo>(std::move(info));
  };
  s.updater.downloadAndInstall = [updater](const ReleaseInfo& info) -> Expected<Done> {
    // native holds the updater's own Release; anything else makes any_cast yield null and the
    // install is refused.
    const auto* release = std::any_cast<update::Release>(&info.native);
    if (!release) return Error{"unknown update"};
    auto launched = updater->downloadAndInstall(*release);
    if (!launched) return Error{launched.error()};
    // The installer runs on its own; the plugin ends this application now.
    return Done{};
  };
  return s;
}

}  // namespace

// scripts_ is rendered from the key before the body moves it into NativeCalls; the services carry
// closing_, so NativeCalls raises this same flag and fires the hook registered here.
NativeSide::NativeSide(const ApplicationContext& ctx, std::string invokeKey)
    : scripts_(renderScripts(invokeKey)), closing_(std::make_shared<Cancellation>()) {
  // Workers waiting for the main thread are let go the moment the application closes.
  abandonWaits_ = closing_->onCancel(platform::abandonMainThreadWaits);
  calls_ = std::make_unique<NativeCalls>(makeServices(ctx, closing_), std::move(invokeKey));
}

NativeSide::~NativeSide() = default;

void NativeSide::onMessage(platform::IncomingMessage message, platform::ReplyFn reply) {
  calls_->onMessage(std::move(message), std::move(reply));
}

bool NativeSide::shutdown(std::chrono::milliseconds grace) { return calls_->shutdown(grace); }

}  // namespace ferrodoc
