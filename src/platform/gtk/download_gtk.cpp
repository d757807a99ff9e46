// Downloads the web view starts (a link with a `download` attribute, an own object URL opened in
// the window): nothing is written unless the user picked the place in the save dialog.
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "platform/gtk/gtk_internal.h"

namespace ferrodoc::platform {

namespace {

void onDownloadChosen(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  const std::string path = finishSaveChooser(GTK_FILE_CHOOSER_NATIVE(dialog), response);
  if (path.empty()) {
    webkit_download_cancel(download);
  } else {
    // The dialog has asked before replacing an existing file.
    webkit_download_set_allow_overwrite(download, TRUE);
    webkit_download_set_destination(download, path.c_str());
  }
  g_object_unref(download);
}

// Held until the user answers: WebKit writes nothing before a destination is set.
gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer) {
  GtkWindow* parent = liveMainWindow();
  if (!parent || saveDialogOpen() || webkit_download_get_web_view(download) != mainView()) {
    webkit_download_cancel(download);
    return TRUE;
  }
  GtkFileChooserNative* dialog = newSaveChooser(parent, suggested ? suggested : "", {});
  g_signal_connect(dialog, "response", G_CALLBACK(onDownloadChosen), g_object_ref(download));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return TRUE;
}

void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
  // One dialog at a time: what asks meanwhile is dropped.
  if (saveDialogOpen()) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

}  // namespace

void watchDownloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace ferrodoc::platform
