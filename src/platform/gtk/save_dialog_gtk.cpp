// The native save dialog: the page's save call, and the chooser that downloads use too.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/main_wait_gtk.h"
#include "util/file_name.h"

namespace ferrodoc::platform {

namespace {

using SaveAnswer = Expected<std::optional<std::string>>;

struct SaveRequest {
  std::string name;
  std::vector<FileFilter> filters;
  std::shared_ptr<MainWait<SaveAnswer>> done;
};

bool isFolder(const char* path) { return path && g_file_test(path, G_FILE_TEST_IS_DIR); }

// The folder last saved to in this run, else the user's Documents folder, else home; never the
// process's working directory, which for a start from a terminal is wherever that was.
std::string startFolder() {
  if (isFolder(mainWindowState().lastSavedFolder.c_str())) return mainWindowState().lastSavedFolder;
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (isFolder(documents)) return documents;
  return g_get_home_dir();
}

void onSaveResponse(GtkNativeDialog* dialog, int response, gpointer data) {
  std::unique_ptr<SaveRequest> request(static_cast<SaveRequest*>(data));
  std::string path = finishSaveChooser(GTK_FILE_CHOOSER_NATIVE(dialog), response);
  request->done->set(path.empty() ? std::optional<std::string>() : std::optional(path));
}

gboolean showSaveOnMain(gpointer data) {
  auto* request = static_cast<SaveRequest*>(data);
  GtkWindow* parent = liveMainWindow();
  if (!parent || mainWindowState().savesClosed) {
    request->done->set(Error{mainWindowState().savesClosed ? kClosing : "the window is gone"});
    delete request;
    return G_SOURCE_REMOVE;
  }
  GtkFileChooserNative* dialog = newSaveChooser(parent, request->name, request->filters);
  g_signal_connect(dialog, "response", G_CALLBACK(onSaveResponse), request);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  return G_SOURCE_REMOVE;
}

}  // namespace

GtkFileChooserNative* newSaveChooser(GtkWindow* parent, const std::string& name,
                                     const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      "Save", parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GFile* folder = g_file_new_for_path(startFolder().c_str());
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), folder, nullptr);
  g_object_unref(folder);
  // Only a file name: GTK takes folders in the name as the place to save in. One longer than
  // the file system takes would have the dialog refuse every save until the user cuts it.
  if (const std::string file = nameThatFits(lastNamePart(name)); !file.empty())
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), file.c_str());
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const std::string& ext : f.extensions) gtk_file_filter_add_suffix(filter, ext.c_str());
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
    g_object_unref(filter);
  }
  mainWindowState().openSaveDialogs.insert(dialog);
  return dialog;
}

std::string finishSaveChooser(GtkFileChooserNative* dialog, int response) {
  std::string path;
  // An answer that comes once the application is closing chooses nothing.
  if (response == GTK_RESPONSE_ACCEPT && !mainWindowState().savesClosed) {
    if (GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog))) {
      if (char* p = g_file_get_path(file)) {
        path = p;
        g_free(p);
      }
      g_object_unref(file);
    }
  }
  if (!path.empty()) {
    char* folder = g_path_get_dirname(path.c_str());
    mainWindowState().lastSavedFolder = folder;
    g_free(folder);
  }
  mainWindowState().openSaveDialogs.erase(dialog);
  g_object_unref(dialog);
  return path;
}

bool saveDialogOpen() { return !mainWindowState().openSaveDialogs.empty(); }

void cancelSaveDialogs() {
  mainWindowState().savesClosed = true;
  // Each answer lets its dialog go, so the set changes under the loop.
  const std::set<GtkFileChooserNative*> open = mainWindowState().openSaveDialogs;
  for (GtkFileChooserNative* dialog : open) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
    g_signal_emit_by_name(dialog, "response", int(GTK_RESPONSE_CANCEL));
  }
}

bool savesClosed() { return mainWindowState().savesClosed; }

Expected<std::optional<std::string>> showSaveDialog(const std::string& suggestedName,
                                                    const std::vector<FileFilter>& filters) {
  if (g_main_context_is_owner(g_main_context_default()))
    return Error{"the save dialog cannot be shown from the main thread"};
  auto wait = std::make_shared<MainWait<SaveAnswer>>();
  return MainWait<SaveAnswer>::run(wait, [&] {
    g_main_context_invoke(nullptr, showSaveOnMain, new SaveRequest{suggestedName, filters, wait});
  });
}

}  // namespace ferrodoc::platform
