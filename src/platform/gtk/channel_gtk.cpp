// The page's message channel, the system browser for its links, and the staged writes.
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <memory>
#include <mutex>
#include <optional>

#include "app/native_calls.h"
#include "platform/gtk/gtk_internal.h"
#include "platform/gtk/main_wait_gtk.h"

namespace ferrodoc::platform {

// The click is taken before the launch, so a refused call launches nothing, and a launch that then
// fails has still used up the click.
Expected<bool> openUri(const std::string& uri) {
  return onMainAndWait<Expected<bool>>([uri]() -> Expected<bool> {
    // As for a link the view follows: one address per click of the user's, and none without.
    if (!takeUserClick())
      return Error{"failed to open " + uri + ": only a click of the user's opens an address"};
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      // GLib may fail without filling in an error, so a fixed message is used then.
      std::string message = error ? error->message : "no application could open it";
      g_clear_error(&error);
      return Error{"failed to open " + uri + ": " + message};
    }
    return true;
  });
}

// --- the channel

namespace {

// What a late answer needs: the reply and the JS context are referenced in onChannelMessage and
// released once, in replyOnMain.
struct Reply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  Expected<std::string> answer;
};

// Runs on the main thread through g_main_context_invoke and owns the Reply, which is freed on
// return.
gboolean replyOnMain(gpointer data) {
  std::unique_ptr<Reply> r(static_cast<Reply*>(data));
  if (r->answer.ok()) {
    JSCValue* value = jsc_value_new_from_json(r->context, r->answer.value().c_str());
    // Answer text that is not valid JSON reaches the page as null instead of as an error.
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
  // The origin is the view's address at the moment the message arrives.
  message.origin = originOf(webkit_web_view_get_uri(channel->view));

  JSCContext* context = jsc_value_get_context(value);
  // A typed-array "data" member is taken out of the object before serialising, so its bytes reach
  // the handler as a pointer into the web view's buffer rather than inside the JSON.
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
      // Not a typed array: the member is released but stays in the object, so it is serialised
      // into the JSON like any other member.
      g_object_unref(bytes);
    }
  }
  // A value that cannot be serialised leaves json empty; the handler still receives the message.
  if (char* json = jsc_value_to_json(value, 0)) {
    message.json = json;
    g_free(json);
  }

  // Both references are taken before handing over, since the handler may answer from any thread
  // and after this signal returns; replyOnMain drops them.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  channel->handler(std::move(message), [reply, context](Expected<std::string> answer) {
    g_main_context_invoke(nullptr, replyOnMain, new Reply{reply, context, std::move(answer)});
  });
  // TRUE tells WebKit the reply comes later through the reply object.
  return TRUE;  // answered later
}

}  // namespace ferrodoc::platform

namespace ferrodoc::platform {

namespace {

// The same scheme as Reply for the POST route: the request is referenced in handleBodyCall and
// released in finishBodyCall.
struct BodyReply {
  WebKitURISchemeRequest* request;
  Expected<std::string> answer;
};

gboolean finishBodyCall(gpointer data) {
  std::unique_ptr<BodyReply> r(static_cast<BodyReply*>(data));
  // The answer becomes {"ok":ANSWER} or {"error":"message"}; the ok text is inserted unchanged, so
  // it must already be JSON.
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
  // No body stream is read as an empty body.
  if (!in) return std::vector<uint8_t>{};
  std::unique_ptr<GCancellable, decltype(&g_object_unref)> cancellable(g_cancellable_new(),
                                                                       g_object_unref);
  // The hook ties the Cancellation to this read's GCancellable, so cancelling wakes a blocked
  // g_input_stream_read with an error.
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
  // False leaves the request to the caller: anything but a POST to /__invoke with a handler
  // present.
  if (!channel || !channel->handler || !method || g_strcmp0(method, "POST") != 0 ||
      g_strcmp0(webkit_uri_scheme_request_get_path(request), "/__invoke") != 0)
    return false;

  IncomingMessage message;
  message.windowLabel = channel->windowLabel;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  // Only a request from the channel's own view gets an origin; a request from any other web view
  // gets an empty one.
  message.origin = view == channel->view ? originOf(webkit_web_view_get_uri(view)) : std::string();
  int64_t declared = -1;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    // The message's JSON arrives percent-encoded in this header; a value that cannot be unescaped
    // leaves json empty.
    if (const char* invoke = soup_message_headers_get_one(headers, "Ferrodoc-Invoke"))
      if (char* decoded = g_uri_unescape_string(invoke, nullptr)) {
        message.json = decoded;
        g_free(decoded);
      }
    // declared stays -1 unless the body is sent with Content-Length, as with a chunked body.
    if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH)
      declared = int64_t(soup_message_headers_get_content_length(headers));
  }

  // Only the header is looked at here: the body is read on a call thread, and only once the
  // call is admitted. The stream goes back to the main thread to be let go.
  std::shared_ptr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request),
                                       [](GInputStream* in) {
                                         if (!in) return;
                                         // The stream's reference is dropped on the main thread,
                                         // whichever thread lets the last copy go.
                                         g_main_context_invoke(
                                             nullptr,
                                             [](gpointer p) -> gboolean {
                                               g_object_unref(p);
                                               return G_SOURCE_REMOVE;
                                             },
                                             in);
                                       });
  // The body is read only if the handler calls this, with its own limit; the copy of stream held
  // by the lambda keeps the stream alive until then.
  message.body = [stream, declared](size_t maxBytes, const Cancellation& cancel) {
    return readBody(stream.get(), declared, maxBytes, cancel);
  };

  // Held until finishBodyCall completes the request on the main thread.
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

// token names the staged bytes to the page, fd travels with the message, and done is the wait the
// calling thread blocks on.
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
  // Any reply that is not an (i) tuple leaves EIO as the code.
  int code = EIO;
  if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(i)"))) g_variant_get(params, "(i)", &code);
  g_object_unref(reply);
  // Whatever code the page sent is passed on as a value, not as an Error; only a missing reply
  // becomes an Error.
  job->done->set(code);
}

// On the main thread, each path here either sets done or hands the job to onStagedWriteReply,
// which sets it.
gboolean sendStagedWrite(gpointer data) {
  std::unique_ptr<StagedWrite> job(static_cast<StagedWrite*>(data));
  WebKitWebView* view = liveMainWindow() ? mainView() : nullptr;
  if (!view) {
    job->done->set(Error{"the window is gone"});
    return G_SOURCE_REMOVE;
  }
  GUnixFDList* fds = g_unix_fd_list_new();
  GError* error = nullptr;
  // g_unix_fd_list_append duplicates the descriptor, so the caller's fd stays its own to close.
  if (g_unix_fd_list_append(fds, job->fd, &error) < 0) {
    job->done->set(Error{error->message});
    g_error_free(error);
    g_object_unref(fds);
    return G_SOURCE_REMOVE;
  }
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list("ferrodoc-write", g_variant_new("(t)", job->token), fds);
  g_object_unref(fds);
  // The job's ownership passes to the reply callback.
  webkit_web_view_send_message_to_page(view, message, nullptr, onStagedWriteReply, job.release());
  return G_SOURCE_REMOVE;
}

}  // namespace

Expected<int> writeStagedBytes(uint64_t token, int fd) {
  auto wait = std::make_shared<MainWait<Expected<int>>>();
  // The job copies token and fd and shares wait, so the main-thread side does not rely on this
  // stack frame.
  return MainWait<Expected<int>>::run(wait, [&] {
    g_main_context_invoke(nullptr, sendStagedWrite, new StagedWrite{token, fd, wait});
  });
}

}  // namespace ferrodoc::platform
