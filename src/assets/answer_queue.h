#pragma once
// How many answers of the own scheme are under way at one time. The web view reads every
// answer it is given as fast as it can and copies it towards the page, with no way to say
// "enough": thousands of requests at once would each hold a whole body in this process. So an
// answer is started (decoded, handed to the web view) only while fewer than the limit are still
// being read; the others wait their turn, in the order they came, and every one is answered.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace ferrodoc {

class AnswerQueue {
 public:
  // Enough to keep the decoding threads and the web view's reading busy side by side.
  static constexpr size_t kDefaultLimit = 16;

  explicit AnswerQueue(size_t limit = kDefaultLimit) : limit_(limit == 0 ? 1 : limit) {}
  AnswerQueue(const AnswerQueue&) = delete;
  AnswerQueue& operator=(const AnswerQueue&) = delete;

  // Holding the slot of one answer under way; letting the last copy go ends it, and the next
  // waiting answer starts.
  using Slot = std::shared_ptr<void>;

  // Runs `start` with its slot now when there is room, else once an answer under way ends.
  // Single-threaded: call it, and let slots go, on one thread (the web view's).
  void submit(std::function<void(Slot)> start);

  size_t underWay() const { return underWay_; }
  size_t waiting() const { return waiting_.size(); }

 private:
  void ended();
  void startNext();

  size_t limit_;
  size_t underWay_ = 0;
  bool starting_ = false;
  std::deque<std::function<void(Slot)>> waiting_;
};

}  // namespace ferrodoc
