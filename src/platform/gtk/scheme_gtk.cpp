// The own URL scheme: every request of the web view on it is answered here, off the main
// thread where the handler works, and finished on the main thread.
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "platform/gtk/gtk_internal.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

namespace {

struct PendingResponse {
  WebKitURISchemeRequest* request;
  AssetResponse response;
};

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    default: return "Internal Server Error";
  }
}

}  // namespace

void finishSchemeRequest(WebKitURISchemeRequest* request, AssetResponse answer) {
  GInputStream* stream;
  gint64 length;
  if (answer.file && answer.file->fd >= 0) {
    // Read from disk in the web view's own pieces, as it takes them.
    length = gint64(answer.file->length);
    stream = g_unix_input_stream_new(answer.file->take(), TRUE);
  } else {
    // The body, with its share of the budget, lives until the web view has read it all.
    struct Held {
      std::vector<unsigned char> body;
      std::shared_ptr<const void> hold;
    };
    auto* held = new Held{std::move(answer.body), std::move(answer.hold)};
    GBytes* bytes = g_bytes_new_with_free_func(
        held->body.data(), held->body.size(), [](gpointer v) { delete static_cast<Held*>(v); },
        held);
    length = gint64(g_bytes_get_size(bytes));
    stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
  }
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  webkit_uri_scheme_response_set_status(response, guint(answer.status), reasonFor(answer.status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

namespace {

gboolean finishOnMain(gpointer data) {
  std::unique_ptr<PendingResponse> p(static_cast<PendingResponse*>(data));
  finishSchemeRequest(p->request, std::move(p->response));
  g_object_unref(p->request);
  return G_SOURCE_REMOVE;
}

}  // namespace

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeContext*>(data);
  if (handleBodyCall(request, scheme->channel)) return;
  g_object_ref(request);
  scheme->handler(webkit_uri_scheme_request_get_uri(request), [request](AssetResponse response) {
    // WebKit objects are touched on the main thread only.
    g_main_context_invoke(nullptr, finishOnMain, new PendingResponse{request, std::move(response)});
  });
}

}  // namespace ferrodoc::platform
