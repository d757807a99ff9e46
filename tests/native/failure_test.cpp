/*
 * Runs each failure path in a forked child, so exits and crashes do not end the test run, and
 * checks the wait status and standard error. fail must name the thread and the source file, print
 * the message and exit with 101. After installStackOverflowHandler, running out of stack on the
 * main thread or on another thread must end by SIGABRT with an overflow report, while a null write
 * still ends by SIGSEGV with no such report.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/failure.h"

namespace ferrodoc {
namespace {

// Runs `body` in a child process; gives its wait status and what it wrote to standard error.
std::pair<int, std::string> inChild(void (*body)()) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    body();
    // _exit keeps the child from returning into the test runner and running its remaining tests
    // and exit handlers.
    _exit(0);
  }
  // The parent drops its write end so the read loop sees end of file once the child is gone;
  // otherwise the read would block forever.
  close(fds[1]);
  std::string err;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) err.append(buf, size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return {status, err};
}

[[gnu::noinline]] int recurse(volatile int depth) {
  volatile char pad[1024];
  pad[0] = char(depth);
  // Adding pad[0] after the call keeps this from being a tail call, so every level holds at least
  // 1 KiB of frame until the stack runs out.
  return recurse(depth + 1) + pad[0];
}

TEST(Failure, FailReportsThreadAndLocationThenExits101) {
  auto [status, err] = inChild([] {
    setThreadName("main");
    fail("error while running Ferrodoc: boom");
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 101);
  EXPECT_EQ(err.rfind("thread 'main' failed at ", 0), 0u) << err;
  EXPECT_NE(err.find("failure_test.cpp:"), std::string::npos) << err;
  EXPECT_NE(err.find("\nerror while running Ferrodoc: boom\n"), std::string::npos) << err;
}

TEST(Failure, StackOverflowIsReportedOnTheAlternateStack) {
  // The unary plus turns each captureless lambda into a plain function pointer, the type inChild
  // takes.
  for (auto body : {+[] {
                      setThreadName("main");
                      installStackOverflowHandler();
                      recurse(0);
                    },
                    +[] {
                      std::thread t([] {
                        setThreadName("app-context");
                        installStackOverflowHandler();
                        recurse(0);
                      });
                      t.join();
                    }}) {
    auto [status, err] = inChild(body);
    ASSERT_TRUE(WIFSIGNALED(status)) << err;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_NE(err.find("has overflowed its stack"), std::string::npos) << err;
  }
}

TEST(Failure, OtherFaultsStayCrashes) {
  auto [status, err] = inChild([] {
    installStackOverflowHandler();
    *static_cast<volatile int*>(nullptr) = 1;
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_EQ(err.find("overflowed"), std::string::npos);
}

}  // namespace
}  // namespace ferrodoc
