// The own URL scheme: every request of the web view on it is answered here, off the main
// thread where the handler works, and finished on the main thread. Only so many answers are
// under way at once (see AnswerQueue); the others wait their turn.
#include <gio/gunixinputstream.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <vector>

#include "assets/answer_queue.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

namespace {

struct PendingResponse {
  WebKitURISchemeRequest* request;
  AssetResponse response;
  std::shared_ptr<void> slot;
};

// Never destroyed: the web view may let an answer go while the process is ending.
AnswerQueue& answers() {
  static AnswerQueue* queue = new AnswerQueue();
  return *queue;
}

gboolean letSlotGo(gpointer data) {
  delete static_cast<AnswerQueue::Slot*>(data);
  return G_SOURCE_REMOVE;
}

// The slot, let go on the main thread whichever thread drops the last copy of the result.
std::shared_ptr<void> onMainThread(AnswerQueue::Slot slot) {
  return std::shared_ptr<void>(new AnswerQueue::Slot(std::move(slot)), [](void* held) {
    g_main_context_invoke(nullptr, letSlotGo, held);
  });
}

const char* reasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 413: return "Content Too Large";
    default: return "Internal Server Error";
  }
}

}  // namespace

void finishSchemeRequest(WebKitURISchemeRequest* request, AssetResponse answer,
                         std::shared_ptr<void> slot) {
  // The web view reads the stream no faster than its content process takes the bytes in.
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GInputStream* stream;
  gint64 length;
  if (answer.file && answer.file->fd >= 0) {
    // Read from disk in the web view's own pieces, as it takes them: it holds no memory, so
    // its slot goes at once.
    length = gint64(answer.file->length);
    stream = newPacedStream(view, g_unix_input_stream_new(answer.file->take(), TRUE));
  } else {
    // The body (shared, not copied) and the answer's slot live until the web view has read
    // it all and let the stream go.
    struct Held {
      Body body;
      std::shared_ptr<void> slot;
    };
    auto* held = new Held{std::move(answer.body), std::move(slot)};
    GBytes* bytes = g_bytes_new_with_free_func(
        held->body.data(), held->body.size(), [](gpointer v) { delete static_cast<Held*>(v); },
        held);
    length = gint64(g_bytes_get_size(bytes));
    stream = newPacedStream(view, bytes);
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
  finishSchemeRequest(p->request, std::move(p->response), std::move(p->slot));
  g_object_unref(p->request);
  return G_SOURCE_REMOVE;
}

}  // namespace

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
  auto* scheme = static_cast<SchemeContext*>(data);
  if (handleBodyCall(request, scheme->channel)) return;
  g_object_ref(request);
  answers().submit([request, scheme](AnswerQueue::Slot queued) {
    auto slot = onMainThread(std::move(queued));
    scheme->handler(webkit_uri_scheme_request_get_uri(request),
                    [request, slot](AssetResponse response) {
                      // WebKit objects are touched on the main thread only.
                      g_main_context_invoke(
                          nullptr, finishOnMain,
                          new PendingResponse{request, std::move(response), slot});
                    });
  });
}

}  // namespace ferrodoc::platform
