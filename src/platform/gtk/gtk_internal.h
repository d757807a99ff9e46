#pragma once
// Shared between the GTK files only.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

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

}  // namespace ferrodoc::platform
