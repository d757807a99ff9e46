// Test tool: a small window whose button can be dragged, carrying the files named on the
// command line, as a file manager would offer them.
#include <gtk/gtk.h>

static GdkContentProvider* onPrepare(GtkDragSource*, double, double, gpointer files) {
  return gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, static_cast<GSList*>(files));
}

int main(int argc, char** argv) {
  gtk_init();
  GSList* files = nullptr;
  for (int i = argc - 1; i >= 1; --i) files = g_slist_prepend(files, g_file_new_for_path(argv[i]));
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 120);
  GtkWidget* label = gtk_label_new("drag me");
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
  g_signal_connect(source, "prepare", G_CALLBACK(onPrepare), files);
  gtk_widget_add_controller(label, GTK_EVENT_CONTROLLER(source));
  gtk_window_set_child(GTK_WINDOW(window), label);
  gtk_window_present(GTK_WINDOW(window));
  while (g_list_model_get_n_items(gtk_window_get_toplevels()) > 0) g_main_context_iteration(nullptr, TRUE);
}
