// Downloads the web view starts (a link with a `download` attribute, an own object URL opened in
// the window): nothing is written unless the user picked the place in the save dialog, and a
// file there is replaced only by a download that got every byte.
#include <fcntl.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/gtk/gtk_internal.h"
#include "util/new_file.h"

namespace ferrodoc::platform {

// A download on its way to the path the user chose: the web view writes a new file beside it,
// which takes the chosen name once the download has finished.
struct PlacedDownload {
  WebKitDownload* download;  // held
  std::string chosen;
  std::string part;         // "" when the download goes to the chosen path itself
  bool keepMode = false;    // the file it replaces had these permissions
  mode_t mode = 0;
  std::string failure;      // the reason a failed download gives; "" until then
  bool failed = false;
};

namespace {

using Placed = PlacedDownload;

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Removes a download's own new file, and only while it is one (a regular file).
void removePart(const std::string& part) {
  struct stat st;
  if (!part.empty() && ::lstat(part.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::unlink(part.c_str());
}

// Tells the user, in the shell's own words, that a file of theirs was not written.
void showNotSaved(const std::string& chosen, const std::string& reason) {
  const std::string text = "\u201c" + nameOf(chosen) + "\u201d was not saved: " + reason + ".";
  g_printerr("Ferrodoc: %s\n", text.c_str());
  GtkWindow* parent = liveMainWindow();
  if (!parent || savesClosed()) return;
  gchar* markup = g_markup_escape_text(text.c_str(), -1);
  GtkWidget* message = newMessageWindow(parent, markup);
  g_free(markup);
  // Beside the window, not modal to it: closing the window still ends the application.
  gtk_window_present(GTK_WINDOW(message));
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Why a download could not be written, in the system's own words. The web view's error names no
// reason of the system's when the file fails (it reads "Load request cancelled"), so the
// folder's file system is asked: too little room for the download's bytes, or no new file
// allowed there. The web view's words when neither holds.
std::string reasonOf(WebKitDownload* download, const std::string& chosen, const GError* error) {
  const std::string folder = folderOf(chosen);
  guint64 needed = 0;
  if (WebKitURIResponse* response = webkit_download_get_response(download))
    needed = webkit_uri_response_get_content_length(response);
  struct statvfs room;
  if (::statvfs(folder.c_str(), &room) == 0 &&
      (needed > guint64(room.f_bavail) * room.f_frsize || room.f_favail == 0))
    return std::strerror(ENOSPC);
  if (::access(folder.c_str(), W_OK) != 0) return std::strerror(errno);
  std::string text = error && error->message ? error->message : "the download failed";
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

void forget(Placed* placed) {
  mainWindowState().downloads.erase(placed);
  g_signal_handlers_disconnect_by_data(placed->download, placed);
  g_object_unref(placed->download);
  delete placed;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer data) {
  auto* placed = static_cast<Placed*>(data);
  placed->failed = true;
  // Cancelled (by the user's answer or by closing): nothing to tell.
  if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
    placed->failure = reasonOf(download, placed->chosen, error);
}

// After "failed", if there was one.
void onDownloadFinished(WebKitDownload*, gpointer data) {
  auto* placed = static_cast<Placed*>(data);
  if (placed->part.empty()) {
    if (!placed->failure.empty()) showNotSaved(placed->chosen, placed->failure);
    forget(placed);
    return;
  }
  if (placed->failed) {
    removePart(placed->part);
    if (!placed->failure.empty()) showNotSaved(placed->chosen, placed->failure);
    forget(placed);
    return;
  }
  if (placed->keepMode) {
    // Over a file, its bytes reach the disk before the name moves (see the file write).
    ::chmod(placed->part.c_str(), placed->mode);
    const int fd = ::open(placed->part.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const int synced = fd >= 0 && ::fsync(fd) != 0 && errno != EINVAL ? errno : 0;
    if (fd >= 0) ::close(fd);
    if (synced) {
      removePart(placed->part);
      showNotSaved(placed->chosen, std::strerror(synced));
      forget(placed);
      return;
    }
  }
  if (::rename(placed->part.c_str(), placed->chosen.c_str()) != 0) {
    const int error = errno;
    removePart(placed->part);
    showNotSaved(placed->chosen, std::strerror(error));
  }
  forget(placed);
}

// Where the web view is to write the download to `chosen`: a new file beside it, or the path
// itself where the folder takes no new file but the file there may be written. Nothing (the
// reason set) when neither can be made.
bool placeDownload(Placed& placed, std::string& reason) {
  struct stat st;
  const bool exists = ::lstat(placed.chosen.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (exists) {
    placed.keepMode = true;
    placed.mode = st.st_mode & 07777;
  }
  std::string part;
  const int fd = createFileBeside(placed.chosen, exists ? placed.mode : 0666, part);
  if (fd < 0) {
    if (exists && folderRefusesNewFiles(-fd) && ::access(placed.chosen.c_str(), W_OK) == 0)
      return true;
    reason = std::strerror(-fd);
    return false;
  }
  ::close(fd);
  placed.part = part;
  return true;
}

void onDownloadChosen(GtkNativeDialog* dialog, int response, gpointer data) {
  auto* download = static_cast<WebKitDownload*>(data);
  const std::string path = finishSaveChooser(GTK_FILE_CHOOSER_NATIVE(dialog), response);
  if (path.empty()) {
    webkit_download_cancel(download);
    g_object_unref(download);
    return;
  }
  auto* placed = new Placed{download, path};
  std::string reason;
  if (!placeDownload(*placed, reason)) {
    webkit_download_cancel(download);
    showNotSaved(path, reason);
    g_object_unref(download);
    delete placed;
    return;
  }
  mainWindowState().downloads.insert(placed);
  g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), placed);
  g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), placed);
  // The dialog has asked before replacing an existing file; the new file beside it is ours.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, (placed->part.empty() ? path : placed->part).c_str());
}

// Held until the user answers: WebKit writes nothing before a destination is set.
gboolean onDecideDestination(WebKitDownload* download, const char* suggested, gpointer) {
  GtkWindow* parent = liveMainWindow();
  if (!parent || saveDialogOpen() || savesClosed() ||
      webkit_download_get_web_view(download) != mainView()) {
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
  if (saveDialogOpen() || savesClosed()) {
    webkit_download_cancel(download);
    return;
  }
  g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
}

}  // namespace

void watchDownloads(WebKitNetworkSession* session) {
  g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

void endDownloads() {
  const std::set<Placed*> placed = mainWindowState().downloads;
  for (Placed* p : placed) {
    g_signal_handlers_disconnect_by_data(p->download, p);
    webkit_download_cancel(p->download);
    removePart(p->part);
    forget(p);
  }
}

}  // namespace ferrodoc::platform
