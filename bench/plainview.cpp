// The peer for start-up: a bare WebKitGTK window loading the same page from a file URL.
// Prints the wall clock (ns) at DOMContentLoaded and exits.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

// Runs when the page posts to the ferrodocReady handler and prints the wall clock in nanoseconds
// since the epoch, e.g. tv_sec 2 and tv_nsec 5 give 2000000005.
static void onReady(WebKitUserContentManager*, JSCValue*, gpointer) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  std::printf("ready %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec);
  std::fflush(stdout);
  // _Exit skips destructors and stdio flushing, which is why stdout is flushed first; it is the
  // program's only way out once started.
  std::_Exit(0);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: plainview <url>\n");
    return 2;
  }
  gtk_init();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler(content, "ferrodocReady", nullptr);
  g_signal_connect(content, "script-message-received::ferrodocReady", G_CALLBACK(onReady), nullptr);
  // Injected at document start in the top frame, so the listener is in place before
  // DOMContentLoaded fires.
  WebKitUserScript* script = webkit_user_script_new(
      "document.addEventListener('DOMContentLoaded', () => "
      "window.webkit.messageHandlers.ferrodocReady.postMessage(''));",
      WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  // The content manager is a construct-time property, hence g_object_new.
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 1180, 860);
  gtk_window_set_child(GTK_WINDOW(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_window_present(GTK_WINDOW(window));
  while (true) g_main_context_iteration(nullptr, TRUE);
}
