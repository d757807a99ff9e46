#pragma once
// Shared between the GTK files only.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>
#include <vector>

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

// Answers a request on the own scheme; main thread only.
void finishSchemeRequest(WebKitURISchemeRequest* request, AssetResponse answer);

std::string originOf(const char* uri);
std::string jsonString(const std::string& text);

// The window "main", for dialogs that must be modal to it (nullptr before it exists).
GtkWindow* mainWindow();
WebKitWebView* mainView();
// The window "main" while it exists; nullptr once it is destroyed.
GtkWindow* liveMainWindow();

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

// Every download the web view starts goes through the save dialog, or is cancelled.
void watchDownloads(WebKitNetworkSession* session);

}  // namespace ferrodoc::platform
