// The page's print(): the print dialog is shown beside the window, never in a loop of its own,
// so closing the window still ends the application while the dialog is open.
#include <gtk/gtk.h>
#include <gtk/gtkunixprint.h>
#include <webkit/webkit.h>

#include "platform/gtk/gtk_internal.h"

namespace ferrodoc::platform {

namespace {

void onPrintResponse(GtkDialog* dialog, int response, gpointer data) {
  auto* operation = static_cast<WebKitPrintOperation*>(data);
  if (response == GTK_RESPONSE_OK && liveMainWindow()) {
    auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrintSettings* settings = gtk_print_unix_dialog_get_settings(chooser);  // names the printer
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    webkit_print_operation_set_page_setup(operation, gtk_print_unix_dialog_get_page_setup(chooser));
    webkit_print_operation_print(operation);
  }
  mainWindowState().printDialogOpen = false;
  gtk_window_destroy(GTK_WINDOW(dialog));
  g_object_unref(operation);
}

// Left to itself the view runs its print dialog in a main loop of its own until the dialog is
// answered, and the window's end waits for it. One dialog at a time: what asks meanwhile is
// dropped, as for saves.
gboolean onPrint(WebKitWebView*, WebKitPrintOperation* operation, gpointer) {
  GtkWindow* parent = liveMainWindow();
  if (mainWindowState().printDialogOpen || !parent) return TRUE;
  GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, parent);
  auto* chooser = GTK_PRINT_UNIX_DIALOG(dialog);
  gtk_print_unix_dialog_set_embed_page_setup(chooser, TRUE);
  // What the view lays out itself, whatever the printer can do.
  gtk_print_unix_dialog_set_manual_capabilities(
      chooser, GtkPrintCapabilities(GTK_PRINT_CAPABILITY_NUMBER_UP |
                                    GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT |
                                    GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_REVERSE |
                                    GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                    GTK_PRINT_CAPABILITY_SCALE));
  if (GtkPrintSettings* settings = webkit_print_operation_get_print_settings(operation))
    gtk_print_unix_dialog_set_settings(chooser, settings);
  if (GtkPageSetup* setup = webkit_print_operation_get_page_setup(operation))
    gtk_print_unix_dialog_set_page_setup(chooser, setup);
  g_signal_connect(dialog, "response", G_CALLBACK(onPrintResponse), g_object_ref(operation));
  mainWindowState().printDialogOpen = true;
  gtk_window_present(GTK_WINDOW(dialog));
  return TRUE;  // handled: the view shows no dialog of its own
}

}  // namespace

void watchPrinting(WebKitWebView* view) {
  g_signal_connect(view, "print", G_CALLBACK(onPrint), nullptr);
}

}  // namespace ferrodoc::platform
