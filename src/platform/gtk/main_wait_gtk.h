#pragma once
// Waits of worker threads for answers that only the main thread gives (GTK files only).
#include <glib.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "util/expected.h"

namespace ferrodoc::platform {

inline constexpr const char* kClosing = "the application is closing";

// A worker's wait for an answer that only the main thread gives. Once the event loop has ended
// no answer comes, so shutdown ends every such wait with an error instead.
class MainWaitBase {
 public:
  virtual ~MainWaitBase() = default;
  virtual void abandon() = 0;
};

// Registers a wait that is about to start: false (nothing registered) once waits are
// abandoned. Each registered wait is left once its answer is in.
bool enterMainWait(MainWaitBase* wait);
void leaveMainWait(MainWaitBase* wait);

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
    if (!enterMainWait(wait.get())) return T(Error{kClosing});
    start();
    T result = wait->get();
    leaveMainWait(wait.get());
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

}  // namespace ferrodoc::platform
