// Display, web view runtime, the runtime-missing message, the event loop and the per-user folders.
#include <gtk/gtk.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "platform/gtk/gtk_internal.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

// Returns an error only when GTK cannot open a display; otherwise the value is always true.
Expected<bool> initialise() {
  if (!gtk_init_check()) return Error{"failed to initialize GTK: no display could be opened"};
  return true;
}

bool webViewRuntimeAvailable() {
  // The web view starts these helper processes; without them no page can be shown.
  const std::string dir = FERRODOC_WEBKIT_RUNTIME_DIR;
  // Both helpers must be executable in the runtime folder fixed at build time; if either is
  // missing or not executable, the runtime counts as absent.
  return access((dir + "/WebKitWebProcess").c_str(), X_OK) == 0 &&
         access((dir + "/WebKitNetworkProcess").c_str(), X_OK) == 0;
}

namespace {

gboolean openLink(GtkLabel*, const char* uri, gpointer) {
  // Launched asynchronously with no callback, so the message window is not held up and the outcome
  // is not seen here.
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
  return TRUE;  // handled: the message stays open
}

void closeOnClick(GtkButton*, gpointer window) { gtk_window_destroy(GTK_WINDOW(window)); }

// The flag lives on the stack of showRuntimeMissingDialog; setting it on destroy ends that
// function's wait loop.
void markClosed(GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }

}  // namespace

GtkWidget* newMessageWindow(GtkWindow* parent, const std::string& markup) {
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Error");
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  // Without a parent the window stands alone and must be destroyed by its own OK or Escape.
  if (parent) {
    gtk_window_set_transient_for(GTK_WINDOW(window), parent);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
  }

  GtkWidget* outer = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_margin_top(outer, 18);
  gtk_widget_set_margin_bottom(outer, 12);
  gtk_widget_set_margin_start(outer, 18);
  gtk_widget_set_margin_end(outer, 18);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  GtkWidget* icon = gtk_image_new_from_icon_name("dialog-error");
  gtk_image_set_pixel_size(GTK_IMAGE(icon), 32);
  gtk_widget_set_valign(icon, GTK_ALIGN_START);

  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_width_chars(GTK_LABEL(label), 50);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  g_signal_connect(label, "activate-link", G_CALLBACK(openLink), nullptr);

  GtkWidget* ok = gtk_button_new_with_mnemonic("_OK");
  gtk_widget_set_halign(ok, GTK_ALIGN_END);
  // The window itself is the signal data, so a click destroys it and fires its destroy handlers.
  g_signal_connect(ok, "clicked", G_CALLBACK(closeOnClick), window);

  gtk_box_append(GTK_BOX(row), icon);
  gtk_box_append(GTK_BOX(row), label);
  gtk_box_append(GTK_BOX(outer), row);
  gtk_box_append(GTK_BOX(outer), ok);
  gtk_window_set_child(GTK_WINDOW(window), outer);
  // As the default widget, OK is what Enter activates.
  gtk_window_set_default_widget(GTK_WINDOW(window), ok);

  // Escape closes it too.
  GtkEventController* keys = gtk_shortcut_controller_new();
  // Escape triggers the window's built-in "window.close" action, so it closes the window the same
  // way the title bar does.
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_Escape, GdkModifierType(0)),
                       gtk_named_action_new("window.close")));
  gtk_widget_add_controller(window, keys);
  gtk_window_set_focus(GTK_WINDOW(window), ok);
  return window;
}

void showRuntimeMissingDialog(const std::string& downloadUrl) {
  // The address goes into both the href and the visible text, so it is escaped once so that
  // characters such as & or < cannot break the markup.
  gchar* url = g_markup_escape_text(downloadUrl.c_str(), -1);
  std::string markup = std::string("Could not find the WebKitGTK Runtime.\n\n") +
                       "Make sure it is installed or download it from <a href=\"" + url + "\">" +
                       url + "</a>\n\n" +
                       "You may have it installed on another user account, but it is not "
                       "available for this one.\n";
  g_free(url);
  GtkWidget* window = newMessageWindow(nullptr, markup);
  bool closed = false;
  g_signal_connect(window, "destroy", G_CALLBACK(markClosed), &closed);
  // The present call is followed by a loop that runs events until destroy sets `closed`, so this
  // call blocks until the user dismisses the message.
  gtk_window_present(GTK_WINDOW(window));
  while (!closed) g_main_context_iteration(nullptr, TRUE);
}

namespace {

// These are atomic so that a store from another thread is seen by the loop's next check.
std::atomic<bool> gExitRequested{false};
std::atomic<int> gExitCode{0};

// Application windows keep the loop going; dialogs (a save dialog left open) do not.
bool applicationWindowLeft() {
  // Each item comes back with a reference, which is dropped at once. The first non-dialog window
  // returns true, and an empty list returns false.
  GListModel* toplevels = gtk_window_get_toplevels();
  for (guint i = 0, n = g_list_model_get_n_items(toplevels); i < n; ++i) {
    auto* window = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
    const bool dialog = GTK_IS_DIALOG(window);
    g_object_unref(window);
    if (!dialog) return true;
  }
  return false;
}

}  // namespace

void exitOnMainThread(int code) {
  // The code is stored before the flag, so a loop that sees the flag reads this code. The wakeup
  // makes a blocked iteration return, so the check runs.
  gExitCode.store(code);
  gExitRequested.store(true);
  g_main_context_wakeup(nullptr);
}

// For example, exitOnMainThread(3) makes this return 3, while the last application window closing
// makes it return 0.
int runEventLoop() {
  while (!gExitRequested.load() && applicationWindowLeft()) g_main_context_iteration(nullptr, TRUE);
  return gExitRequested.load() ? gExitCode.load() : 0;
}

std::string userDataDirectory(std::string_view identifier) {
  // For example, a data folder of /home/u/.local/share and identifier app give
  // /home/u/.local/share/app, and the folder is not created here.
  return std::string(g_get_user_data_dir()) + "/" + std::string(identifier);
}

std::string userCacheDirectory(std::string_view identifier) {
  return std::string(g_get_user_cache_dir()) + "/" + std::string(identifier);
}

}  // namespace ferrodoc::platform
