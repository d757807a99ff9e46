#include "app/worker_pool.h"

#include <algorithm>
#include <system_error>

#include "app/failure.h"

namespace ferrodoc {

WorkerPool::WorkerPool(unsigned minThreads, unsigned maxThreads, std::string name)
    : name_(std::move(name)) {
  if (minThreads == 0) minThreads = std::max(2u, std::thread::hardware_concurrency());
  max_ = std::max(minThreads, maxThreads);
  std::lock_guard lock(mutex_);
  for (unsigned i = 0; i < minThreads; ++i) {
    ++live_;
    threads_.emplace_back([this] { work(); });
  }
}

WorkerPool::~WorkerPool() {
  bool stopped;
  {
    std::lock_guard lock(mutex_);
    stopped = stopped_;
  }
  if (!stopped) stop(std::chrono::milliseconds::max());
}

bool WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    tasks_.push_back(std::move(task));
    // Every thread busy (or about to take an earlier task): one more, within the cap.
    if (idle_ < tasks_.size() && threads_.size() < max_) {
      ++live_;
      try {
        threads_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        --live_;  // no thread to be had: the task waits for one of those there are
      }
    }
  }
  wake_.notify_one();
  return true;
}

bool WorkerPool::stop(std::chrono::milliseconds grace) {
  std::deque<std::function<void()>> dropped;
  bool allEnded;
  {
    std::unique_lock lock(mutex_);
    stopping_ = true;
    stopped_ = true;
    dropped.swap(tasks_);
    wake_.notify_all();
    auto ended = [this] { return live_ == 0; };
    if (grace == std::chrono::milliseconds::max()) {
      ended_.wait(lock, ended);
      allEnded = true;
    } else {
      allEnded = ended_.wait_for(lock, grace, ended);
    }
  }
  // Outside the lock: a dropped task's captures may do work when they are destroyed.
  dropped.clear();
  for (auto& t : threads_) {
    if (allEnded) t.join();
    else t.detach();
  }
  threads_.clear();
  return allEnded;
}

unsigned WorkerPool::threadCount() const {
  std::lock_guard lock(mutex_);
  return unsigned(threads_.size());
}

void WorkerPool::work() {
  setThreadName(name_.c_str());
  installStackOverflowHandler();
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (stopping_) break;
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // its captures go before the pool may be stopped
    lock.lock();
  }
  --live_;
  ended_.notify_all();
}

}  // namespace ferrodoc
