#pragma once
// Everything the shell needs from the operating system and the web view, and nothing more.
// src/platform/gtk/ implements it; no other file includes GTK or WebKit headers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cancellation.h"
#include "app/context.h"
#include "assets/serve.h"
#include "util/expected.h"
#include "util/file_name.h"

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

// Reads a request body of at most `maxBytes` (more is an error, and reading stops there).
// Blocks: call it off the main thread, once. Stops with an error once `cancel` is raised.
using BodyReader =
    std::function<Expected<std::vector<uint8_t>>(size_t maxBytes, const Cancellation& cancel)>;

// One message from the page on the channel "ferrodoc": its JSON text (without `data`), the bytes
// of its `data` typed array (valid until the message is released), and where it came from.
// A call whose bytes come as a request body (the route without the content-process module)
// has no `data` but a `body` that reads them, to be used only once the call is admitted.
struct IncomingMessage {
  std::string json;
  std::shared_ptr<const void> keepAlive;  // holds `data` alive; released on the main thread
  const uint8_t* data = nullptr;
  size_t dataSize = 0;
  std::string origin;       // of the page the view shows, e.g. "ferrodoc://app"
  std::string windowLabel;  // of the window the view is in
  BodyReader body;          // set for a call whose bytes come as a request body
};

// The answer: a JSON value text for the promise to resolve with, or an error text to reject
// with. May be called from any thread, once.
using ReplyFn = std::function<void(Expected<std::string>)>;
using MessageHandler = std::function<void(IncomingMessage, ReplyFn)>;


// The native save dialog, modal to the window. Call it from a worker thread: it runs the dialog
// on the main thread and waits. Nothing when the user cancels.
Expected<std::optional<std::string>> showSaveDialog(const std::string& suggestedName,
                                                    const std::vector<FileFilter>& filters);

// Has the web view's content process write the bytes the page staged under `token` into `fd`
// (the process gets its own copy of the descriptor). Call it from a worker thread. The value is
// the errno of the write, 0 when all went out; an error when the page could not be reached.
Expected<int> writeStagedBytes(uint64_t token, int fd);

// Hands a web address to the system's default browser, only for a fresh click of the user's in
// the window (one address per click, shared with the links the view follows); an error without.
Expected<bool> openUri(const std::string& uri);

struct WebViewSpec {
  std::string scheme;  // "ferrodoc"
  std::string startUrl;
  SchemeHandler schemeHandler;
  std::string dataDirectory;
  std::string cacheDirectory;
  bool automation = false;  // test builds only: let WebDriver drive this view
  std::vector<std::string> userScripts;  // run before any page script, top frame, main world
  MessageHandler onMessage;
  // Files dropped on the window from the desktop, with the drop point in the view's pixels: one
  // path per dropped item, "" for an item with no local path. The web view itself delivers a
  // drop without files, so the shell catches drops first.
  std::function<void(double x, double y, std::vector<std::string> paths)> onFilesDropped;
  // Test builds only: called on the main thread when the page's DOMContentLoaded has fired.
  std::function<void()> onDocumentReady;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // Runs a script in the page's main world; main thread only.
  virtual void evaluateScript(const std::string& source) = 0;
};

Expected<std::unique_ptr<Window>> createWindow(const WindowConfig& config, const WebViewSpec& view,
                                               const WindowIcon* icon);

// Ends the event loop with `code`, so the process ends through the same orderly shutdown as
// when the last window closes. Callable from any thread; returns at once.
void exitOnMainThread(int code);

// Runs until the last window is gone (0) or exitOnMainThread asks for an end (its code).
int runEventLoop();

// Once the event loop has ended: every worker still waiting for the main thread (a save
// dialog, a staged write, a browser hand-off) gets an error at once, and later waits fail
// straight away. Callable from any thread.
void abandonMainThreadWaits();

// Per-user folders the web view keeps its storage in; the same at every start.
std::string userDataDirectory(std::string_view identifier);
std::string userCacheDirectory(std::string_view identifier);

}  // namespace ferrodoc::platform
