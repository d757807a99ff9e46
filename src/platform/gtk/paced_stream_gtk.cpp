// The bytes of the own scheme's answers, handed to the web view no faster than its content
// process takes them in.
//
// The web view reads an answer's stream as fast as the stream gives, in small pieces, and
// queues every piece towards the content process, which works through them at its own pace:
// with no limit, a flood of requests heaps up gigabytes in that queue, in this process. So the
// bytes the web view has read but the content process has not yet taken are kept under a
// window. Now and then a mark goes to the page the same way (a message it leaves unanswered;
// the reply comes once the content process has dealt with everything sent before it), and a
// reply moves the window on. A read that would go beyond it waits for the next reply.
#include <gio/gio.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>

#include "platform/gtk/gtk_internal.h"

namespace ferrodoc::platform {

namespace {

// Bytes under way at most; a mark goes out every quarter of it, so a reply always comes while
// a good part of the window is still queued and the content process never runs dry.
constexpr guint64 kWindow = guint64(16) << 20;
constexpr guint64 kMarkEvery = kWindow / 4;
// A reply that never comes (a content process that hangs) must not stop every answer for
// good: after this long the mark counts as taken in.
constexpr guint kMarkPatienceSeconds = 5;

struct Flow;

struct PacedStream {
  GInputStream parent;
  GInputStream* inner;  // the bytes come from here, or else from `bytes`
  GBytes* bytes;
  gsize offset;
  Flow* flow;
  GTask* task;  // the read under way, if any
  void* buffer;
  gsize count;
};

struct PacedStreamClass {
  GInputStreamClass parent;
};

struct Flow {
  WebKitWebView* view = nullptr;  // cleared when the view goes
  guint64 sent = 0;               // bytes the web view has read, all answers together
  guint64 taken = 0;              // of those, the ones the content process has taken in
  guint64 marked = 0;             // where the latest mark stands
  int marksOut = 0;
  std::deque<PacedStream*> waiting;

  bool open() const { return sent - taken < kWindow; }
  void count(gsize n) {
    sent += n;
    if (sent - marked >= kMarkEvery) mark();
  }
  void mark();
  void reached(guint64 at);
  void wait(PacedStream* stream);
};

struct Mark {
  Flow* flow;
  guint64 at;
  bool done = false;
  guint timer = 0;

  void reach() {
    if (done) return;
    done = true;
    if (timer) g_source_remove(timer);
    timer = 0;
    flow->reached(at);
  }
};

void Flow::mark() {
  marked = sent;
  ++marksOut;
  auto* m = new std::shared_ptr<Mark>(std::make_shared<Mark>(Mark{this, sent}));
  auto* forTimer = new std::shared_ptr<Mark>(*m);
  (*m)->timer = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kMarkPatienceSeconds,
      [](gpointer d) {
        auto& mark = *static_cast<std::shared_ptr<Mark>*>(d);
        mark->timer = 0;  // this source ends by returning
        mark->reach();
        return G_SOURCE_REMOVE;
      },
      forTimer, [](gpointer d) { delete static_cast<std::shared_ptr<Mark>*>(d); });
  if (!view) {
    // No content process to wait for.
    g_idle_add(
        [](gpointer d) {
          std::unique_ptr<std::shared_ptr<Mark>> mark(static_cast<std::shared_ptr<Mark>*>(d));
          (*mark)->reach();
          return G_SOURCE_REMOVE;
        },
        m);
    return;
  }
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new("ferrodoc-flow-mark", nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer d) {
        std::unique_ptr<std::shared_ptr<Mark>> mark(static_cast<std::shared_ptr<Mark>*>(d));
        // Left unanswered on purpose: the error is the reply.
        GError* error = nullptr;
        if (WebKitUserMessage* reply =
                webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error))
          g_object_unref(reply);
        g_clear_error(&error);
        (*mark)->reach();
      },
      m);
}

G_DEFINE_TYPE(PacedStream, paced_stream, G_TYPE_INPUT_STREAM)

void innerRead(GObject*, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<PacedStream*>(data);
  GTask* task = std::exchange(self->task, nullptr);
  GError* error = nullptr;
  const gssize n = g_input_stream_read_finish(self->inner, result, &error);
  if (n < 0) {
    g_task_return_error(task, error);
  } else {
    // Counted once the web view has the piece, so a mark sent now goes out behind it.
    g_task_return_int(task, n);
    self->flow->count(gsize(n));
  }
  g_object_unref(task);  // and with it the stream, held by the task
}

void go(PacedStream* self) {
  if (g_task_return_error_if_cancelled(self->task)) {
    g_clear_object(&self->task);
    return;
  }
  if (self->bytes) {
    // Bytes in memory: copied straight into the web view's buffer. (The web view has this
    // piece only at the next turn of the loop, so a mark sent now may pass it: one piece.)
    gsize size = 0;
    const auto* data = static_cast<const guint8*>(g_bytes_get_data(self->bytes, &size));
    const gsize n = std::min(self->count, size - self->offset);
    if (n) memcpy(self->buffer, data + self->offset, n);
    self->offset += n;
    GTask* task = std::exchange(self->task, nullptr);
    g_task_return_int(task, gssize(n));
    g_object_unref(task);
    self->flow->count(n);
    return;
  }
  g_input_stream_read_async(self->inner, self->buffer, self->count, g_task_get_priority(self->task),
                            g_task_get_cancellable(self->task), innerRead, self);
}

void Flow::reached(guint64 at) {
  taken = std::max(taken, at);
  --marksOut;
  while (open() && !waiting.empty()) {
    PacedStream* next = waiting.front();
    waiting.pop_front();
    go(next);
  }
  if (!waiting.empty() && marksOut == 0) mark();
}

void Flow::wait(PacedStream* stream) {
  waiting.push_back(stream);
  // A reply must be on its way, or the wait has no end.
  if (marksOut == 0 || marked < sent) mark();
}

gssize pacedRead(GInputStream* stream, void* buffer, gsize count, GCancellable* cancellable,
                 GError** error) {
  auto* self = reinterpret_cast<PacedStream*>(stream);
  if (!self->bytes) return g_input_stream_read(self->inner, buffer, count, cancellable, error);
  gsize size = 0;
  const auto* data = static_cast<const guint8*>(g_bytes_get_data(self->bytes, &size));
  const gsize n = std::min(count, size - self->offset);
  if (n) memcpy(buffer, data + self->offset, n);
  self->offset += n;
  return gssize(n);
}

void pacedReadAsync(GInputStream* stream, void* buffer, gsize count, int priority,
                    GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
  auto* self = reinterpret_cast<PacedStream*>(stream);
  self->task = g_task_new(stream, cancellable, callback, data);
  g_task_set_priority(self->task, priority);
  self->buffer = buffer;
  self->count = count;
  if (self->flow->open())
    go(self);
  else
    self->flow->wait(self);
}

gssize pacedReadFinish(GInputStream*, GAsyncResult* result, GError** error) {
  return g_task_propagate_int(G_TASK(result), error);
}

gboolean pacedClose(GInputStream* stream, GCancellable* cancellable, GError** error) {
  auto* self = reinterpret_cast<PacedStream*>(stream);
  return self->inner ? g_input_stream_close(self->inner, cancellable, error) : TRUE;
}

void paced_stream_init(PacedStream*) {}

void paced_stream_class_init(PacedStreamClass* klass) {
  G_OBJECT_CLASS(klass)->finalize = [](GObject* object) {
    auto* self = reinterpret_cast<PacedStream*>(object);
    if (self->inner) g_object_unref(self->inner);
    if (self->bytes) g_bytes_unref(self->bytes);
    G_OBJECT_CLASS(paced_stream_parent_class)->finalize(object);
  };
  GInputStreamClass* input = G_INPUT_STREAM_CLASS(klass);
  input->read_fn = pacedRead;
  input->read_async = pacedReadAsync;
  input->read_finish = pacedReadFinish;
  input->close_fn = pacedClose;
}

}  // namespace

namespace {

GInputStream* newPaced(WebKitWebView* view, GInputStream* inner, GBytes* bytes) {
  // One flow per view, for as long as the process runs: a stream may outlive its view.
  auto* flow = view ? static_cast<Flow*>(g_object_get_data(G_OBJECT(view), "ferrodoc-flow"))
                    : nullptr;
  if (!flow) {
    static Flow* viewless = new Flow();
    flow = viewless;
    if (view) {
      flow = new Flow();
      flow->view = view;
      g_object_add_weak_pointer(G_OBJECT(view), reinterpret_cast<gpointer*>(&flow->view));
      g_object_set_data(G_OBJECT(view), "ferrodoc-flow", flow);
    }
  }
  auto* self = static_cast<PacedStream*>(g_object_new(paced_stream_get_type(), nullptr));
  self->inner = inner;
  self->bytes = bytes;
  self->flow = flow;
  return G_INPUT_STREAM(self);
}

}  // namespace

GInputStream* newPacedStream(WebKitWebView* view, GInputStream* inner) {
  return newPaced(view, inner, nullptr);
}

GInputStream* newPacedStream(WebKitWebView* view, GBytes* bytes) {
  return newPaced(view, nullptr, bytes);
}

}  // namespace ferrodoc::platform
