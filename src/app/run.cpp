#include "app/run.h"

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "app/failure.h"
#include "app/invoke_key.h"
#include "app/native_side.h"
#include "app/worker_pool.h"
#include "assets/serve.h"
#include "build_settings.h"
#include "platform/platform.h"

namespace ferrodoc {

StartFlags StartFlags::fromArgs([[maybe_unused]] int argc, [[maybe_unused]] char** argv) {
  StartFlags flags;
#ifdef FERRODOC_TEST_BUILD
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    if (a == "--automation") flags.automation = true;
    else if (a == "--fail-context") flags.failContext = true;
    else if (a == "--fail-thread") flags.failThread = true;
    else if (a == "--no-webview-runtime") flags.noWebViewRuntime = true;
    else if (a == "--exit-when-ready") flags.exitWhenReady = true;
    else if (a == "--page-script" && i + 1 < argc) flags.pageScript = argv[++i];
  }
#endif
  return flags;
}

void startProcess() {
  setThreadName("main");
  installStackOverflowHandler();
}

namespace {

constexpr size_t kContextStackSize = 8 * 1024 * 1024;
constexpr const char* kContextThreadName = "app-context";

struct ContextJob {
  const EmbeddedAssetTable* assets;
  ContextOptions options;
  std::unique_ptr<ApplicationContext> result;
};

void* buildContextThread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  setThreadName(kContextThreadName);
  installStackOverflowHandler();
  auto ctx = buildApplicationContext(*job->assets, job->options);
  if (ctx) job->result = std::make_unique<ApplicationContext>(std::move(ctx.value()));
  else reportFailure(ctx.error());
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack; the main thread waits at once.
std::unique_ptr<ApplicationContext> buildContextOnItsThread(const EmbeddedAssetTable& assets,
                                                            const StartFlags& flags) {
  ContextJob job{&assets, {}, nullptr};
  if (flags.failContext) job.options.packageVersion = "1.0";

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // A test build asks for an impossible stack to see the start failure.
  size_t stack = flags.failThread ? (size_t{1} << 46) : kContextStackSize;
  int rc = pthread_attr_setstacksize(&attr, stack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, buildContextThread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
         " (os error " + std::to_string(rc) + ")");
  pthread_setname_np(thread, kContextThreadName);
  pthread_join(thread, nullptr);

  if (!job.result) {
    std::fputs("the generated application context failed during its creation\n", stderr);
    std::exit(kFailureExitCode);
  }
  return std::move(job.result);
}

[[noreturn]] void failRun(const std::string& error) {
  fail("error while running Ferrodoc: " + error);
}

// How long closing waits for calls in flight to stop. They stop at their next step once told,
// so this is only reached by a call stuck in the system.
constexpr std::chrono::milliseconds kCallsGrace{1500};
constexpr std::chrono::milliseconds kAssetsGrace{300};

// The windows and the event loop; then the orderly end: calls in flight are stopped and their
// threads joined before anything they use goes. Returns the exit code.
int runWindows(const ApplicationContext& ctx, const std::string& invokeKey, const StartFlags& flags) {
  // Asset answers only decode, on threads of their own that no native call can hold up.
  WorkerPool assets(0, 0, "assets");
  const std::string policy = ctx.config.security.policyText();
  SharedBodies bodies;
  ServeSettings serve;
  serve.shared = &bodies;
  serve.policy = policy;
  serve.unmodifiable = ctx.config.security.unmodifiableDirectives;

  NativeSide native(ctx, invokeKey);
  std::vector<std::unique_ptr<platform::Window>> windows;
  for (const WindowConfig& w : ctx.config.windows) {
    if (!w.create) continue;
    platform::WebViewSpec view;
    view.scheme = std::string(kScheme);
    view.startUrl = std::string(kOrigin) + "/" + w.url;
    view.dataDirectory = platform::userDataDirectory(ctx.config.identity.identifier);
    view.cacheDirectory = platform::userCacheDirectory(ctx.config.identity.identifier);
    view.automation = flags.automation;
    if (flags.exitWhenReady)
      view.onDocumentReady = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::printf("ready %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
        std::fflush(stdout);
        std::_Exit(0);
      };
    view.userScripts = native.pageScripts();
    if (!flags.pageScript.empty()) {
      std::ifstream in(flags.pageScript);
      if (!in) failRun("cannot read the page script " + flags.pageScript);
      view.userScripts.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
    }
    view.onMessage = [&native](platform::IncomingMessage m, platform::ReplyFn reply) {
      native.onMessage(std::move(m), std::move(reply));
    };
    view.onFilesDropped = [&native, &windows](double x, double y, std::vector<std::string> paths) {
      if (!windows.empty()) windows.front()->evaluateScript(native.drops().dropScript(x, y, paths));
    };
    view.schemeHandler = [&assets, &native, &serve, table = ctx.assets](std::string url,
                                                                         auto respond) {
      assets.post([&native, &serve, table, url = std::move(url), respond = std::move(respond)] {
        if (auto dropped = native.drops().serve(url)) return respond(std::move(*dropped));
        respond(serveAsset(*table, url, serve));
      });
    };
    auto window = platform::createWindow(
        w, view, ctx.defaultWindowIcon ? &*ctx.defaultWindowIcon : nullptr);
    if (!window) failRun(window.error());
    windows.push_back(std::move(window.value()));
  }

  // The event loop, until the last window has closed.
  const int code = platform::runEventLoop();

  const bool callsEnded = native.shutdown(kCallsGrace);
  const bool assetsEnded = assets.stop(kAssetsGrace);
  if (!callsEnded || !assetsEnded) {
    // A thread is stuck in the system: tear nothing down under it.
    std::fflush(nullptr);
    std::_Exit(code);
  }
  return code;
}

}  // namespace

void runApplication(const StartFlags& flags) {
  // The invoke key every native call from the page will carry, made before any web view.
  auto invokeKey = makeInvokeKey();
  if (!invokeKey) failRun(invokeKey.error());

  // The page's asset table from the executable's constant data.
  const EmbeddedAssetTable& assets = embeddedAssetTable();

  // The context, built on a thread of its own with an 8 MiB stack while this one waits.
  std::unique_ptr<ApplicationContext> ctx = buildContextOnItsThread(assets, flags);

  // The application: display, web view runtime, the window "main" and its view.
  if (auto ok = platform::initialise(); !ok) failRun(ok.error());
  if (flags.noWebViewRuntime || !platform::webViewRuntimeAvailable()) {
    platform::showRuntimeMissingDialog(build::kRuntimeDownloadUrl);
    failRun("the web view runtime (WebKitGTK 6.0) could not be found");
  }

  std::exit(runWindows(*ctx, invokeKey.value(), flags));
}

}  // namespace ferrodoc
