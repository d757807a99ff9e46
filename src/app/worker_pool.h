#pragma once
// The shell's asynchronous workers: asset decoding and the page's native calls run here,
// never on the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ferrodoc {

class WorkerPool {
 public:
  explicit WorkerPool(unsigned threads = 0);  // 0: one per core, at least two
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void post(std::function<void()> task);

 private:
  void work();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace ferrodoc
