#include "app/failure.h"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace ferrodoc {

namespace {

thread_local std::string tName = "<unnamed>";
thread_local uintptr_t tGuardLow = 0, tGuardHigh = 0;  // the page(s) below the thread's stack

void writeAll(const char* text, size_t n) {
  while (n > 0) {
    ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

void onFault(int sig, siginfo_t* info, void*) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  if (tGuardHigh != 0 && addr >= tGuardLow && addr < tGuardHigh) {
    // Only async-signal-safe calls from here on.
    const char a[] = "\nthread '";
    const char b[] = "' has overflowed its stack\nfatal error: stack overflow\n";
    writeAll(a, sizeof a - 1);
    writeAll(tName.data(), tName.size());
    writeAll(b, sizeof b - 1);
    ::signal(SIGABRT, SIG_DFL);
    ::abort();
  }
  // Not an overflow: let the default action happen when the instruction faults again.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
}

}  // namespace

void setThreadName(std::string_view name) { tName = std::string(name); }
std::string_view threadName() { return tName; }

void reportFailure(std::string_view message, std::source_location where) {
  std::string text = "thread '" + tName + "' failed at " + where.file_name() + ":" +
                     std::to_string(where.line()) + ":\n" + std::string(message) + "\n";
  writeAll(text.data(), text.size());
}

void fail(std::string_view message, std::source_location where) {
  reportFailure(message, where);
  std::exit(kFailureExitCode);
}

void installStackOverflowHandler() {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* stackAddr = nullptr;
    size_t stackSize = 0, guard = 0;
    pthread_attr_getstack(&attr, &stackAddr, &stackSize);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    uintptr_t low = reinterpret_cast<uintptr_t>(stackAddr);
    // The main thread's guard is the kernel's gap below the stack; treat one page or more as guard.
    uintptr_t span = guard > page ? guard : page;
    tGuardLow = low - span;
    tGuardHigh = low + page;  // the lowest usable page too: a fault there is the same overflow
  }

  // The alternate stack lives as long as the thread; it is never freed.
  void* alt = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                     -1, 0);
  if (alt == MAP_FAILED) return;
  stack_t ss{};
  ss.ss_sp = alt;
  ss.ss_size = kAltStackSize;
  if (::sigaltstack(&ss, nullptr) != 0) return;

  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGSEGV, &sa, nullptr);
  ::sigaction(SIGBUS, &sa, nullptr);
}

}  // namespace ferrodoc
