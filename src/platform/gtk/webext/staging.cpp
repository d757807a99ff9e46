// Loaded into the web view's content process. Large results leave the page without a copy:
// the page stages a Uint8Array here, and once the shell has admitted the call and opened the
// target file, it sends that file's descriptor and this process writes the array's own memory
// into it. A Blob is staged as a source instead: with the descriptor here, the page reads the
// Blob piece by piece and hands each piece over to be written, so the whole of it never has to
// sit in the page at once; the shell gets its answer when the last piece is written. Without
// this module the page falls back to the slower request-body route.
// It also stops request-body calls to the shell before WebKit moves their bodies out.
#include <gio/gunixfdlist.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit/webkit-web-process-extension.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <string>

#include "util/write_out.h"

namespace {

// Main thread only, like every callback here.
std::map<uint64_t, JSCValue*> gStaged;
uint64_t gNext = 1;

// A staged source: `start` is the page's function that reads and hands over the pieces. While
// a write is under way, `fd` is the target and `message` the shell's request, answered at the end.
struct Source {
  JSCValue* start = nullptr;
  int fd = -1;
  WebKitUserMessage* message = nullptr;
  int error = 0;
  bool done = false;
};
std::map<uint64_t, Source> gSources;

// Set once at start from the shell; with none given, no request is stopped here.
std::string gScheme;

// With this module loaded the page API hands every byte result to `stage`, so a request-body
// call to the shell can only come from elsewhere, and it is stopped here (TRUE): WebKit would
// otherwise copy the whole body to the shell before the shell could look at the key. The key
// itself cannot be checked here: for a scheme other than http(s), the request shows no
// headers. The page sees a failed load.
gboolean onSendRequest(WebKitWebPage*, WebKitURIRequest* request, WebKitURIResponse*, gpointer) {
  if (gScheme.empty()) return FALSE;
  GUri* uri = g_uri_parse(webkit_uri_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr);
  if (!uri) return FALSE;
  const bool invoke = g_ascii_strcasecmp(g_uri_get_scheme(uri), gScheme.c_str()) == 0 &&
                      g_strcmp0(g_uri_get_path(uri), "/__invoke") == 0;
  g_uri_unref(uri);
  return invoke;
}

void reply(WebKitUserMessage* message, int result) {
  webkit_user_message_send_reply(message, webkit_user_message_new("ferrodoc-write",
                                                                  g_variant_new("(i)", result)));
}

// Answers the shell for a write under way (with `result` unless a piece already failed) and
// lets its descriptor go.
void finishSource(Source& source, int result) {
  if (source.fd >= 0) ::close(source.fd);
  source.fd = -1;
  if (source.message) {
    reply(source.message, source.error ? source.error : result);
    g_object_unref(source.message);
    source.message = nullptr;
  }
  source.done = true;
}

void dropSource(Source& source) {
  finishSource(source, ECANCELED);
  if (source.start) g_object_unref(source.start);
  source.start = nullptr;
}

void releaseAll() {
  for (auto& [token, value] : gStaged) g_object_unref(value);
  gStaged.clear();
  for (auto& [token, source] : gSources) dropSource(source);
  gSources.clear();
}

// Returns 0 for anything that is not a Uint8Array: the page then takes the other route.
double stage(JSCValue* value, gpointer) {
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8)
    return 0;
  const uint64_t token = gNext++;
  gStaged[token] = JSC_VALUE(g_object_ref(value));
  return double(token);
}

// Returns 0 for anything but a function: the page then takes the other route.
double stageSource(JSCValue* start, gpointer) {
  if (!jsc_value_is_function(start)) return 0;
  const uint64_t token = gNext++;
  gSources[token].start = JSC_VALUE(g_object_ref(start));
  return double(token);
}

void release(double token, gpointer) {
  if (!(token >= 1)) return;  // also NaN
  if (auto it = gStaged.find(uint64_t(token)); it != gStaged.end()) {
    g_object_unref(it->second);
    gStaged.erase(it);
  }
  if (auto it = gSources.find(uint64_t(token)); it != gSources.end()) {
    dropSource(it->second);
    gSources.erase(it);
  }
}

// errno of the first failure, 0 when every byte went out.
int writeAll(int fd, const uint8_t* data, size_t size) {
  // A write holds the file's lock throughout: in small steps, the shell closing meanwhile can
  // remove the unfinished file without waiting for the whole of it.
  constexpr size_t kChunk = size_t(16) << 20;
  for (size_t done = 0; done < size; done += kChunk) {
    if (int error = ferrodoc::writeOut(fd, data + done, size - done < kChunk ? size - done : kChunk))
      return error;
  }
  return 0;
}

// One piece of a source's write, in order: the errno of its failure, or 0. After a failure
// every later piece fails the same way and the shell hears of it at the end.
double writePiece(double token, JSCValue* value, gpointer) {
  if (!(token >= 1)) return EINVAL;
  auto it = gSources.find(uint64_t(token));
  if (it == gSources.end() || it->second.fd < 0) return EINVAL;
  Source& source = it->second;
  if (source.error) return source.error;
  if (!jsc_value_is_typed_array(value) ||
      jsc_value_typed_array_get_type(value) != JSC_TYPED_ARRAY_UINT8)
    return source.error = EINVAL;
  gsize length = 0;
  auto* data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(value, &length));
  const size_t size = jsc_value_typed_array_get_size(value);
  source.error = (size > 0 && !data) ? EINVAL : writeAll(source.fd, data, size);
  return source.error;
}

// The page's end of a source's write: 0 once every piece was handed over, else its errno.
void finishPieces(double token, double result, gpointer) {
  if (!(token >= 1)) return;
  auto it = gSources.find(uint64_t(token));
  if (it == gSources.end()) return;
  const int code = result == 0 ? 0 : (result >= 1 && result < 4096 ? int(result) : EIO);
  finishSource(it->second, code);
}

// A write of a staged source: keeps the descriptor and the request, and has the page start
// handing over the pieces. Answers at once only when it cannot start.
void startSource(Source& source, int fd, WebKitUserMessage* message) {
  if (source.done || source.message || !source.start) {
    ::close(fd);
    reply(message, EINVAL);
    return;
  }
  source.fd = fd;
  source.message = WEBKIT_USER_MESSAGE(g_object_ref(message));
  JSCValue* result = jsc_value_function_call(source.start, G_TYPE_NONE);
  JSCContext* context = jsc_value_get_context(source.start);
  if (jsc_context_get_exception(context)) {
    jsc_context_clear_exception(context);
    finishSource(source, EIO);
  }
  if (result) g_object_unref(result);
}

// "ferrodoc-write" (t token) + one descriptor; the reply carries (i errno): 0, or EINVAL when the
// token names nothing staged.
gboolean onUserMessage(WebKitWebPage*, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), "ferrodoc-write") != 0) return FALSE;
  int result = EINVAL;
  GVariant* params = webkit_user_message_get_parameters(message);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(t)")) && fds &&
      g_unix_fd_list_get_length(fds) == 1) {
    guint64 token = 0;
    g_variant_get(params, "(t)", &token);
    int fd = g_unix_fd_list_get(fds, 0, nullptr);
    auto it = gStaged.find(token);
    if (auto source = gSources.find(token); fd >= 0 && source != gSources.end()) {
      startSource(source->second, fd, message);
      return TRUE;
    }
    if (fd >= 0 && it != gStaged.end()) {
      gsize length = 0;
      auto* data = static_cast<const uint8_t*>(jsc_value_typed_array_get_data(it->second, &length));
      // A detached buffer reads as empty, which would empty the file instead.
      const size_t size = jsc_value_typed_array_get_size(it->second);
      result = (size > 0 && !data) ? EINVAL : writeAll(fd, data, size);
    }
    if (fd >= 0) ::close(fd);
  }
  reply(message, result);
  return TRUE;
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  releaseAll();  // a new document: nothing of the old one stays staged
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* object = jsc_value_new_object(context, nullptr, nullptr);
  JSCValue* stageFn = jsc_value_new_function(context, "stage", G_CALLBACK(stage), nullptr, nullptr,
                                             G_TYPE_DOUBLE, 1, JSC_TYPE_VALUE);
  JSCValue* releaseFn = jsc_value_new_function(context, "release", G_CALLBACK(release), nullptr,
                                               nullptr, G_TYPE_NONE, 1, G_TYPE_DOUBLE);
  JSCValue* sourceFn = jsc_value_new_function(context, "stageSource", G_CALLBACK(stageSource),
                                              nullptr, nullptr, G_TYPE_DOUBLE, 1, JSC_TYPE_VALUE);
  JSCValue* pieceFn = jsc_value_new_function(context, "writePiece", G_CALLBACK(writePiece), nullptr,
                                             nullptr, G_TYPE_DOUBLE, 2, G_TYPE_DOUBLE, JSC_TYPE_VALUE);
  JSCValue* finishFn = jsc_value_new_function(context, "finishPieces", G_CALLBACK(finishPieces),
                                              nullptr, nullptr, G_TYPE_NONE, 2, G_TYPE_DOUBLE,
                                              G_TYPE_DOUBLE);
  jsc_value_object_set_property(object, "stage", stageFn);
  jsc_value_object_set_property(object, "release", releaseFn);
  jsc_value_object_set_property(object, "stageSource", sourceFn);
  jsc_value_object_set_property(object, "writePiece", pieceFn);
  jsc_value_object_set_property(object, "finishPieces", finishFn);
  // The page API takes it and deletes the global before any page script runs.
  jsc_context_set_value(context, "__ferrodocStaging", object);
  g_object_unref(finishFn);
  g_object_unref(pieceFn);
  g_object_unref(sourceFn);
  g_object_unref(releaseFn);
  g_object_unref(stageFn);
  g_object_unref(object);
  g_object_unref(context);
}

void onPageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(onUserMessage), nullptr);
  g_signal_connect(page, "send-request", G_CALLBACK(onSendRequest), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize_with_user_data(
    WebKitWebProcessExtension* extension, const GVariant* userData) {
  auto* data = const_cast<GVariant*>(userData);
  if (data && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING))
    gScheme = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(onPageCreated), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(onWindowObjectCleared), nullptr);
}
