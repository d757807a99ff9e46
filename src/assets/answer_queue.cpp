#include "assets/answer_queue.h"

namespace ferrodoc {

void AnswerQueue::submit(std::function<void(Slot)> start) {
  waiting_.push_back(std::move(start));
  startNext();
}

void AnswerQueue::ended() {
  --underWay_;
  startNext();
}

void AnswerQueue::startNext() {
  // A start that lets its slot go at once comes back here: the loop below goes on instead.
  if (starting_) return;
  starting_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{starting_};
  while (underWay_ < limit_ && !waiting_.empty()) {
    std::function<void(Slot)> start = std::move(waiting_.front());
    waiting_.pop_front();
    ++underWay_;
    start(Slot(static_cast<void*>(this), [](void* q) { static_cast<AnswerQueue*>(q)->ended(); }));
  }
}

}  // namespace ferrodoc
