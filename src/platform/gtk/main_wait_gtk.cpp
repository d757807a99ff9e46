// The waits of worker threads on the main thread, and their end when the application closes.
#include <mutex>
#include <set>

#include "platform/gtk/main_wait_gtk.h"
#include "platform/platform.h"

namespace ferrodoc::platform {

namespace {
std::mutex gWaitsMutex;
std::set<MainWaitBase*> gWaits;
bool gWaitsAbandoned = false;
}  // namespace

bool enterMainWait(MainWaitBase* wait) {
  std::lock_guard lock(gWaitsMutex);
  if (gWaitsAbandoned) return false;
  gWaits.insert(wait);
  return true;
}

void leaveMainWait(MainWaitBase* wait) {
  std::lock_guard lock(gWaitsMutex);
  gWaits.erase(wait);
}

void abandonMainThreadWaits() {
  std::lock_guard lock(gWaitsMutex);
  gWaitsAbandoned = true;
  for (MainWaitBase* wait : gWaits) wait->abandon();
}

}  // namespace ferrodoc::platform
