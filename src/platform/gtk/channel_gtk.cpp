// The page's message channel and the two native services it needs: the save dialog and the
// system browser.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/native_calls.h"
#include "platform/gtk/gtk_internal.h"
#include "util/file_name.h"

namespace ferrodoc::platform {

namespace {

constexpr const char* kClosing = "the application is closing";

// A worker's wait for an answer that only the main thread gives. Once the event loop has ended
// no answer comes, so shutdown ends every such wait with an error instead.
class MainWaitBase {
 public:
  virtual ~MainWaitBase() = default;
  virtual void abandon() = 0;
};

std::mutex gWaitsMutex;
std::set<MainWaitBase*> gWaits;
bool gWaitsAbandoned = false;

template <typename T>  // an Expected<...>
class MainWait final : public MainWaitBase {
 public:
  // The first answer counts; a late one from the main thread after abandon() is dropped.
  void set(T value) {
    std::lock_guard lock(mutex_);
    if (value_) return;
    value_.emplace(std::move(value));
    ready_.notify_all();
  }
  void abandon() override { set(T(Error{kClosing})); }

  // Hands the job to the main thread with `start` and waits for its answer.
  static T run(const std::shared_ptr<MainWait>& wait, const std::function<void()>& start) {
    {
      std::lock_guard lock(gWaitsMutex);
      if (gWaitsAbandoned) return T(Error{kClosing});
      gWaits.insert(wait.get());
    }
    start();
    T result = wait->get();
    std::lock_guard lock(gWaitsMutex);
    gWaits.erase(wait.get());
    return result;
  }

 private:
  T get() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return value_.has_value(); });
    return std::move(*value_);
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::optional<T> value_;
};

// Runs `fn` on the main thread and waits for it; the caller must not be the main thread.
template <typename T>
T onMainAndWait(std::function<T()> fn) {
  struct Job {
    std::function<T()> fn;
    std::shared_ptr<MainWait<T>> done;
  };
  auto wait = std::make_shared<MainWait<T>>();
  return MainWait<T>::run(wait, [&] {
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<Job> j(static_cast<Job*>(p));
          j->done->set(j->fn());
          return G_SOURCE_REMOVE;
        },
        new Job{std::move(fn), wait});
  });
}

using SaveAnswer = Expected<std::optional<std::string>>;

struct SaveRequest {
  std::string name;
  std::vector<FileFilter> filters;
  std::shared_ptr<MainWait<SaveAnswer>> done;
};

// Main thread only: where the next dialog opens, which are open now, and whether the
// application is closing.
std::string gLastSavedFolder;
std::set<GtkFileChooserNative*> gOpenChoosers;
bool gSavesClosed = false;

bool isFolder(const char* path) { return path && g_file_test(path, G_FILE_TEST_IS_DIR); }

// The folder last saved to in this run, else the user's Documents folder, else home; never the
// process's working directory, which for a start from a terminal is wherever that was.
std::string startFolder() {
  if (isFolder(gLastSavedFolder.c_str())) return gLastSavedFolder;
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
  if (!parent || gSavesClosed) {
    request->done->set(Error{gSavesClosed ? kClosing : "the window is gone"});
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
  gOpenChoosers.insert(dialog);
  return dialog;
}

std::string finishSaveChooser(GtkFileChooserNative* dialog, int response) {
  std::string path;
  // An answer that comes once the application is closing chooses nothing.
  if (response == GTK_RESPONSE_ACCEPT && !gSavesClosed) {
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
    gLastSavedFolder = folder;
    g_free(folder);
  }
  gOpenChoosers.erase(dialog);
  g_object_unref(dialog);
  return path;
}

bool saveDialogOpen() { return !gOpenChoosers.empty(); }

void cancelSaveDialogs() {
  gSavesClosed = true;
  // Each answer lets its dialog go, so the set changes under the loop.
  const std::set<GtkFileChooserNative*> open = gOpenChoosers;
  for (GtkFileChooserNative* dialog : open) {
    gtk_native_dialog_hide(GTK_NATIVE_DIALOG(dialog));
    g_signal_emit_by_name(dialog, "response", int(GTK_RESPONSE_CANCEL));
  }
}

bool savesClosed() { return gSavesClosed; }

void abandonMainThreadWaits() {
  std::lock_guard lock(gWaitsMutex);
  gWaitsAbandoned = true;
  for (MainWaitBase* wait : gWaits) wait->abandon();
}

Expected<std::optional<std::string>> showSaveDialog(const std::string& suggestedName,
                                                    const std::vector<FileFilter>& filters) {
  if (g_main_context_is_owner(g_main_context_default()))
    return Error{"the save dialog cannot be shown from the main thread"};
  auto wait = std::make_shared<MainWait<SaveAnswer>>();
  return MainWait<SaveAnswer>::run(wait, [&] {
    g_main_context_invoke(nullptr, showSaveOnMain, new SaveRequest{suggestedName, filters, wait});
  });
}

Expected<bool> openUri(const std::string& uri) {
  return onMainAndWait<Expected<bool>>([uri]() -> Expected<bool> {
    // As for a link the view follows: one address per click of the user's, and none without.
    if (!takeUserClick())
      return Error{"failed to open " + uri + ": only a click of the user's opens an address"};
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      std::string message = error ? error->message : "no application could open it";
      g_clear_error(&error);
      return Error{"failed to open " + uri + ": " + message};
    }
    return true;
  });
}

// --- the channel

namespace {

struct Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Expected<std::string> answer;
};

gboolean replyOnMain(gpointer data) {
  std::unique_ptr<Reply> r(static_cast<Reply*>(data));
  if (r->answer.ok()) {
    JSCValue* value = jsc_value_new_from_json(r->context, r->answer.value().c_str());
    if (!value) value = jsc_value_new_null(r->context);
    webkit_script_message_reply_return_value(r->reply, value);
    g_object_unref(value);
  } else {
    webkit_script_message_reply_return_error_message(r->reply, r->answer.error().c_str());
  }
  webkit_script_message_reply_unref(r->reply);
  g_object_unref(r->context);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string originOf(const char* uri) {
  if (!uri) return {};
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return {};
  std::string origin = std::string(g_uri_get_scheme(parsed)) + "://";
  if (const char* host = g_uri_get_host(parsed)) origin += host;
  if (int port = g_uri_get_port(parsed); port > 0) origin += ":" + std::to_string(port);
  g_uri_unref(parsed);
  return origin;
}

gboolean onChannelMessage(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer data) {
  auto* channel = static_cast<ChannelContext*>(data);
  IncomingMessage message;
  message.windowLabel = channel->windowLabel;
  message.origin = originOf(webkit_web_view_get_uri(channel->view));

  JSCContext* context = jsc_value_get_context(value);
  if (jsc_value_is_object(value) && jsc_value_object_has_property(value, "data")) {
    JSCValue* bytes = jsc_value_object_get_property(value, "data");
    if (jsc_value_is_typed_array(bytes)) {
      gsize length = 0;
      message.data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(bytes, &length));
      message.dataSize = length;
      // The bytes stay where the web view put them; released on the main thread.
      message.keepAlive = std::shared_ptr<const void>(bytes, [](const void* v) {
        g_main_context_invoke(
            nullptr,
            [](gpointer p) -> gboolean {
              g_object_unref(p);
              return G_SOURCE_REMOVE;
            },
            const_cast<void*>(v));
      });
      jsc_value_object_delete_property(value, "data");
    } else {
      g_object_unref(bytes);
    }
  }
  if (char* json = jsc_value_to_json(value, 0)) {
    message.json = json;
    g_free(json);
  }

  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  channel->handler(std::move(message), [reply, context](Expected<std::string> answer) {
    g_main_context_invoke(nullptr, replyOnMain, new Reply{reply, context, std::move(answer)});
  });
  return TRUE;  // answered later
}

}  // namespace ferrodoc::platform

namespace ferrodoc::platform {

namespace {

struct BodyReply {
  WebKitURISchemeRequest* request;
  Expected<std::string> answer;
};

gboolean finishBodyCall(gpointer data) {
  std::unique_ptr<BodyReply> r(static_cast<BodyReply*>(data));
  std::string text = r->answer.ok() ? "{\"ok\":" + r->answer.value() + "}"
                                    : "{\"error\":" + jsonString(r->answer.error()) + "}";
  AssetResponse answer;
  answer.headers = {{"Content-Type", "application/json"}};
  answer.body = std::vector<unsigned char>(text.begin(), text.end());
  finishSchemeRequest(r->request, std::move(answer));
  g_object_unref(r->request);
  return G_SOURCE_REMOVE;
}

}  // namespace

namespace {

// On a call thread: closing the application also wakes a read that waits.
Expected<std::vector<uint8_t>> readBody(GInputStream* in, int64_t declared, size_t maxBytes,
                                        const Cancellation& cancel) {
  if (!in) return std::vector<uint8_t>{};
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(),
                                                                       g_object_unref);
  Cancellation::Hook hook =
      cancel.onCancel([c = cancellable.get()] { g_cancellable_cancel(c); });
  return readBoundedBody(
      [&](uint8_t* into, size_t max) -> Expected<size_t> {
        GError* error = nullptr;
        const gssize n = g_input_stream_read(in, into, max, cancellable.get(), &error);
        if (n >= 0) return size_t(n);
        std::string why = error ? error->message : "unknown error";
        g_clear_error(&error);
        return Error{why};
      },
      declared, maxBytes, cancel);
}

}  // namespace

bool handleBodyCall(WebKitURISchemeRequest* request, ChannelContext* channel) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!channel || !channel->handler || !method || g_strcmp0(method, "POST") != 0 ||
      g_strcmp0(webkit_uri_scheme_request_get_path(request), "/__invoke") != 0)
    return false;

  IncomingMessage message;
  message.windowLabel = channel->windowLabel;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  message.origin = view == channel->view ? originOf(webkit_web_view_get_uri(view)) : std::string();
  int64_t declared = -1;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    if (const char* invoke = soup_message_headers_get_one(headers, "Ferrodoc-Invoke"))
      if (char* decoded = g_uri_unescape_string(invoke, nullptr)) {
        message.json = decoded;
        g_free(decoded);
      }
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      declared = int64_t(soup_message_headers_get_content_length(headers));
  }

  // Only the header is looked at here: the body is read on a call thread, and only once the
  // call is admitted. The stream goes back to the main thread to be let go.
  std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request),
                                       [](GInputStream* in) {
                                         if (!in) return;
                                         g_main_context_invoke(
                                             nullptr,
                                             [](gpointer p) -> gboolean {
                                               g_object_unref(p);
                                               return G_SOURCE_REMOVE;
                                             },
                                             in);
                                       });
  message.body = [stream, declared](size_t maxBytes, const Cancellation& cancel) {
    return readBody(stream.get(), declared, maxBytes, cancel);
  };

  g_object_ref(request);
  channel->handler(std::move(message), [request](Expected<std::string> answer) {
    g_main_context_invoke(nullptr, finishBodyCall, new BodyReply{request, std::move(answer)});
  });
  return true;
}

}  // namespace ferrodoc::platform

namespace ferrodoc::platform {

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') out += '\\', out += char(c);
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out += char(c);
  }
  return out + "\"";
}

}  // namespace ferrodoc::platform

namespace ferrodoc::platform {

namespace {

struct StagedWrite {
  uint64_t token;
  int fd;
  std::shared_ptr<MainWait<Expected<int>>> done;
};

void onStagedWriteReply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<StagedWrite> job(static_cast<StagedWrite*>(data));
  GError* error = nullptr;
  WebKitUserMessage* reply =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!reply) {
    job->done->set(Error{error ? error->message : "no answer from the page"});
    if (error) g_error_free(error);
    return;
  }
  GVariant* params = webkit_user_message_get_parameters(reply);
  int code = EIO;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(i)"))) g_variant_get(params, "(i)", &code);
  g_object_unref(reply);
  job->done->set(code);
}

gboolean sendStagedWrite(gpointer data) {
  std::unique_ptr<StagedWrite> job(static_cast<StagedWrite*>(data));
  WebKitWebView* view = liveMainWindow() ? mainView() : nullptr;
  if (!view) {
    job->done->set(Error{"the window is gone"});
    return G_SOURCE_REMOVE;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  GError* error = nullptr;
  if (g_unix_fd_list_append(fds, job->fd, &error) < 0) {
    job->done->set(Error{error->message});
    g_error_free(error);
    g_object_unref(fds);
    return G_SOURCE_REMOVE;
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list("ferrodoc-write", g_variant_new("(t)", job->token), fds);
  g_object_unref(fds);
  webkit_web_view_send_message_to_page(view, message, nullptr, onStagedWriteReply, job.release());
  return G_SOURCE_REMOVE;
}

}  // namespace

Expected<int> writeStagedBytes(uint64_t token, int fd) {
  auto wait = std::make_shared<MainWait<Expected<int>>>();
  return MainWait<Expected<int>>::run(wait, [&] {
    g_main_context_invoke(nullptr, sendStagedWrite, new StagedWrite{token, fd, wait});
  });
}

}  // namespace ferrodoc::platform
