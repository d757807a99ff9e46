// The window "main" and the user's last click in it: what the channel, the dialogs and the
// downloads need of the window, kept here so that none of them depends on the window's code.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/gtk/gtk_internal.h"

namespace ferrodoc::platform {

namespace {
GtkWindow* gMainWindow = nullptr;
WebKitWebView* gMainView = nullptr;
// The user's last click in a window, for the one address it may hand on, whichever way: a
// navigation of the view or the page's opener call. Main thread only.
ClickGrant gClicks;
}  // namespace

void setMainWindow(GtkWindow* window, WebKitWebView* view) {
  gMainWindow = window;
  gMainView = view;
}

GtkWindow* mainWindow() { return gMainWindow; }
WebKitWebView* mainView() { return gMainView; }

// The pointer is kept after the window is destroyed, so it is checked against the windows that
// still exist before anything touches it.
GtkWindow* liveMainWindow() {
  GtkWindow* main = mainWindow();
  if (!main) return nullptr;
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels, i));
    g_object_unref(window);  // the list holds it
    if (window == main) return main;
  }
  return nullptr;
}

ClickGrant& userClicks() { return gClicks; }

bool takeUserClick() { return gClicks.take(g_get_monotonic_time()); }

}  // namespace ferrodoc::platform
