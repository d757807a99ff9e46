// The window "main" and its state: what the channel, the dialogs and the downloads need of the
// window, kept here so that none of them depends on the window's code.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/gtk/gtk_internal.h"

namespace ferrodoc::platform {

MainWindowState& mainWindowState() {
  static MainWindowState state;
  return state;
}

void setMainWindow(GtkWindow* window, WebKitWebView* view) {
  mainWindowState().window = window;
  mainWindowState().view = view;
}

GtkWindow* mainWindow() { return mainWindowState().window; }
WebKitWebView* mainView() { return mainWindowState().view; }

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

ClickGrant& userClicks() { return mainWindowState().clicks; }

bool takeUserClick() { return userClicks().take(g_get_monotonic_time()); }

}  // namespace ferrodoc::platform
