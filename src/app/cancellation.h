#pragma once
// One flag that says the application is closing, and a way for blocked work to be woken when
// it goes up. Shared by the page's calls in flight (file writes, downloads, waits on the main
// thread); safe from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace ferrodoc {

class Cancellation {
 public:
  class Hook;

  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }

  // Raises the flag once and runs every registered waker (later calls do nothing).
  void cancel() {
    std::lock_guard lock(mutex_);
    if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
    for (auto& [id, wake] : wakers_) wake();
  }

  // While the hook lives, cancel() calls `wake` (at once if already cancelled). Once the hook
  // is gone, `wake` is never called again and no call of it is still running.
  // Wakers run under a lock: they must be quick and must not register or remove hooks.
  [[nodiscard]] Hook onCancel(std::function<void()> wake) const;

 private:
  void remove(uint64_t id) const {
    std::lock_guard lock(mutex_);
    wakers_.erase(id);
  }

  std::atomic<bool> cancelled_{false};
  // Registering interest changes nothing a reader of the flag sees.
  mutable std::mutex mutex_;
  mutable uint64_t next_ = 1;
  mutable std::map<uint64_t, std::function<void()>> wakers_;
};

class Cancellation::Hook {
 public:
  Hook() = default;
  Hook(const Cancellation* owner, uint64_t id) : owner_(owner), id_(id) {}
  Hook(Hook&& other) noexcept : owner_(other.owner_), id_(other.id_) { other.owner_ = nullptr; }
  Hook& operator=(Hook&& other) noexcept {
    if (this != &other) {
      reset();
      owner_ = other.owner_, id_ = other.id_;
      other.owner_ = nullptr;
    }
    return *this;
  }
  Hook(const Hook&) = delete;
  Hook& operator=(const Hook&) = delete;
  ~Hook() { reset(); }

  void reset() {
    if (owner_) owner_->remove(id_);
    owner_ = nullptr;
  }

 private:
  const Cancellation* owner_ = nullptr;
  uint64_t id_ = 0;
};

inline Cancellation::Hook Cancellation::onCancel(std::function<void()> wake) const {
  std::lock_guard lock(mutex_);
  if (cancelled_.load(std::memory_order_acquire)) {
    wake();
    return Hook{};
  }
  const uint64_t id = next_++;
  wakers_.emplace(id, std::move(wake));
  return Hook{this, id};
}

}  // namespace ferrodoc
