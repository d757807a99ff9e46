#pragma once
// Shared between the GTK files only.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "bridge/navigation.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

struct ChannelContext {
  std::string windowLabel;
  WebKitWebView* view = nullptr;
  MessageHandler handler;
};

gboolean onChannelMessage(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data);

// A POST of "/__invoke" on the own scheme: a call whose bytes travel as the request body.
// False when the request is not one.
bool handleBodyCall(WebKitURISchemeRequest* request, ChannelContext* channel);

// What the own scheme's registration carries: the asset handler, and the channel that takes
// request-body calls.
struct SchemeContext {
  SchemeHandler handler;
  ChannelContext* channel = nullptr;
};

// The own scheme's request callback (registered with the web context).
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data);

// A stream over `inner` (taken) that the web view reads no faster than its content process
// takes the bytes in; for the answers on the own scheme.
GInputStream* newPacedStream(WebKitWebView* view, GInputStream* inner);
// The same over bytes in memory (taken).
GInputStream* newPacedStream(WebKitWebView* view, GBytes* bytes);

// Answers a request on the own scheme; main thread only. `slot` is kept until the web view
// has read a body held in memory.
void finishSchemeRequest(WebKitURISchemeRequest* request, AssetResponse answer,
                         std::shared_ptr<void> slot = nullptr);

std::string originOf(const char* uri);
std::string jsonString(const std::string& text);

struct PlacedDownload;

// The window "main" and everything that hangs on it, in one place (main_window_gtk.cpp); main
// thread only. The window's code sets the window and records the user's clicks; the channel,
// the dialogs and the downloads keep their own parts here.
struct MainWindowState {
  GtkWindow* window = nullptr;  // kept after the window is destroyed: see liveMainWindow
  WebKitWebView* view = nullptr;
  // The user's last click in a window, for the one address it may hand on, whichever way: a
  // navigation of the view or the page's opener call.
  ClickGrant clicks;
  std::string lastSavedFolder;  // where the next save dialog opens
  std::set<GtkFileChooserNative*> openSaveDialogs;
  bool savesClosed = false;  // the application is closing: no dialog answer counts
  bool printDialogOpen = false;
  std::set<PlacedDownload*> downloads;  // on their way to a place the user chose
};
MainWindowState& mainWindowState();

// The window "main" and the user's clicks in it. The window's code sets and records them; the
// channel, the dialogs and downloads only read them.
void setMainWindow(GtkWindow* window, WebKitWebView* view);
// The window "main", for dialogs that must be modal to it (nullptr before it exists).
GtkWindow* mainWindow();
WebKitWebView* mainView();
// The window "main" while it exists; nullptr once it is destroyed.
GtkWindow* liveMainWindow();
// The user's last click in a window (a primary click, Enter or Space seen by GTK).
ClickGrant& userClicks();
// Uses up the user's last click in a window (one in the last few seconds); false when there is
// none.
bool takeUserClick();

// A native save dialog for `name`, modal to `parent`, opening in the folder last saved to in
// this run (else Documents, else home). Main thread only; show it, then hand its response to
// finishSaveChooser.
GtkFileChooserNative* newSaveChooser(GtkWindow* parent, const std::string& name,
                                     const std::vector<FileFilter>& filters);
// The path the user chose ("" when cancelled), remembered as the next dialog's folder; lets
// the dialog go.
std::string finishSaveChooser(GtkFileChooserNative* dialog, int response);
// Whether a save dialog is open (either kind).
bool saveDialogOpen();
// The application is closing: every open save dialog ends as cancelled, and any answer from
// now on is a cancel, so nothing more is written.
void cancelSaveDialogs();
// Whether cancelSaveDialogs has been called.
bool savesClosed();

// A message of the shell's, in the style of all of them: an error icon, the text (Pango markup,
// links open in the browser) and OK; Escape closes it too. Transient for `parent` and gone with
// it when there is one. Not yet shown.
GtkWidget* newMessageWindow(GtkWindow* parent, const std::string& markup);

// Every download the web view starts goes through the save dialog, or is cancelled.
void watchDownloads(WebKitNetworkSession* session);
// Stops the downloads under way and removes what they had written (the application closes).
void endDownloads();

// The page's print() shows the print dialog without holding up the event loop.
void watchPrinting(WebKitWebView* view);

}  // namespace ferrodoc::platform
