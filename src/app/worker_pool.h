#pragma once
// The shell's worker threads: asset answers and the page's native calls run on them, never on
// the main thread. Asset answers and native calls get a pool each, so a call that waits (a save
// dialog, a download) never holds up the page's own files.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ferrodoc {

class WorkerPool {
 public:
  // Starts `minThreads` threads (0: one per core, at least two) and adds threads, up to
  // `maxThreads`, whenever a task arrives while every thread is busy.
  explicit WorkerPool(unsigned minThreads = 0, unsigned maxThreads = 0, std::string name = "worker");
  ~WorkerPool();  // stop() without a time limit, unless stop() has run
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // False, and the task dropped, once the pool is stopping.
  bool post(std::function<void()> task);

  // Takes no more tasks, drops those not yet started and waits up to `grace` for the running
  // ones. True when every thread has ended. False when some task is still running: its thread
  // is left to run, and the pool must then outlive it (the caller ends the process instead of
  // destroying anything that task may reach).
  bool stop(std::chrono::milliseconds grace);

  unsigned threadCount() const;

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  bool stopped_ = false;
  unsigned idle_ = 0;
  unsigned live_ = 0;
  unsigned max_;
  std::string name_;
  std::vector<std::thread> threads_;
};

}  // namespace ferrodoc
