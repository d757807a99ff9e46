#pragma once
// Everything the shell needs from the operating system and the web view, and nothing more.
// src/platform/gtk/ implements it; no other file includes GTK or WebKit headers.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "assets/serve.h"
#include "util/expected.h"

namespace ferrodoc::platform {

// Connects to the display. Fails when there is none.
Expected<bool> initialise();

// Whether the web view's runtime (its helper processes) is installed and can be started.
bool webViewRuntimeAvailable();

// The modal "runtime missing" message with its working link; returns when it is closed.
void showRuntimeMissingDialog(const std::string& downloadUrl);

// Answers one request on the own scheme. `respond` may be called from any thread, once.
using SchemeHandler =
    std::function<void(std::string url, std::function<void(AssetResponse)> respond)>;

struct WebViewSpec {
  std::string scheme;  // "ferrodoc"
  std::string startUrl;
  SchemeHandler schemeHandler;
  std::string dataDirectory;
  std::string cacheDirectory;
  bool automation = false;  // test builds only: let WebDriver drive this view
  // Test builds only: called on the main thread when the page's DOMContentLoaded has fired.
  std::function<void()> onDocumentReady;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
};

Expected<std::unique_ptr<Window>> createWindow(const WindowConfig& config, const WebViewSpec& view,
                                               const WindowIcon* icon);

// Runs until the last window is gone; returns the exit code (0).
int runEventLoop();

// Per-user folders the web view keeps its storage in; the same at every start.
std::string userDataDirectory(std::string_view identifier);
std::string userCacheDirectory(std::string_view identifier);

}  // namespace ferrodoc::platform
