// The page's calls as the shell runs them: on their own threads, the byte route admitted before
// its body is read, and every call in flight brought to an end when the application closes.
// Also built with AddressSanitizer (see CMakeLists.txt), where a call outliving what it uses fails.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/native_calls.h"
#include "app/worker_pool.h"
#include "assets/serve.h"
#include "plugins/fs.h"
#include "temp_dir.h"
#include "update/updater.h"

namespace ferrodoc {
// A pool the test must leave alive; reachable from here, so no leak checker counts it.
WorkerPool* gLeftAlive = nullptr;
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::TempDir;
using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdefghij";
constexpr auto kHangGuard = std::chrono::seconds(60);

std::string encoded(const std::string& path) {
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(char(c));
    else out += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
  }
  return out;
}

std::string message(const std::string& cmd, json payload = json::object(), const std::string& key = kKey) {
  return json{{"cmd", cmd}, {"key", key}, {"payload", std::move(payload)}}.dump();
}

std::string writeMessage(const std::string& path, const std::string& key = kKey) {
  return message("plugin:fs|write_file", {{"path", encoded(path)}, {"options", nullptr}}, key);
}

// The answers the calls gave, by name; waits for them.
class Answers {
 public:
  platform::ReplyFn reply(const std::string& name) {
    return [this, name](Expected<std::string> answer) {
      std::lock_guard lock(mutex_);
      got_.emplace(name, std::move(answer));
      ++count_[name];
      changed_.notify_all();
    };
  }
  // The answer once it is there (a failure after the hang guard).
  Expected<std::string> get(const std::string& name) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, kHangGuard, [&] { return got_.count(name) > 0; }))
      return Error{"no answer"};
    return got_.find(name)->second;
  }
  bool has(const std::string& name) {
    std::lock_guard lock(mutex_);
    return got_.count(name) > 0;
  }
  int times(const std::string& name) {
    std::lock_guard lock(mutex_);
    return count_[name];
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, Expected<std::string>> got_;
  std::map<std::string, int> count_;
};

// Counts work that has begun, so a test can wait until calls are really in flight.
struct Started {
  std::mutex mutex;
  std::condition_variable cv;
  int n = 0;
  void one() {
    std::lock_guard lock(mutex);
    ++n;
    cv.notify_all();
  }
  bool waitFor(int count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, kHangGuard, [&] { return n >= count; });
  }
};

// Blocks until `closing` is raised, as a wait on the main thread does once the shell abandons it.
Error waitForClosing(const Cancellation& closing) {
  std::mutex m;
  std::condition_variable cv;
  bool raised = false;
  auto hook = closing.onCancel([&] {
    std::lock_guard lock(m);
    raised = true;
    cv.notify_all();
  });
  std::unique_lock lock(m);
  cv.wait(lock, [&] { return raised; });
  return Error{"the application is closing"};
}

platform::IncomingMessage scriptMessage(std::string json) {
  platform::IncomingMessage m;
  m.json = std::move(json);
  m.origin = std::string(kOrigin);
  m.windowLabel = "main";
  return m;
}

platform::IncomingMessage bodyMessage(std::string json, platform::BodyReader body,
                                      std::string window = "main",
                                      std::string origin = std::string(kOrigin)) {
  platform::IncomingMessage m;
  m.json = std::move(json);
  m.origin = std::move(origin);
  m.windowLabel = std::move(window);
  m.body = std::move(body);
  return m;
}

// A TCP port that takes connections and never says a word: a TLS handshake there waits forever.
class SilentServer {
 public:
  SilentServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      throw std::runtime_error("no loopback socket");
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { ::close(fd_); }
  std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/updater.json"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> out(fs::exists(path) ? fs::file_size(path) : 0);
  in.read(reinterpret_cast<char*>(out.data()), std::streamsize(out.size()));
  return out;
}

TEST(NativeCallsShutdown, EveryCallInFlightEndsAndNoTornFileIsLeft) {
  TempDir dir;
  SilentServer endpoint;
  auto closing = std::make_shared<Cancellation>();
  Started started;

  UpdaterConfig config;
  config.endpoints = {endpoint.url()};
  update::UpdaterOptions options;
  options.cancel = closing.get();
  auto updater = std::make_shared<update::Updater>(config, parseSemVer("1.0.0").value(), options);

  // Half of the staged bytes arrive, then the content process never answers.
  const std::string stagedHalf(3 << 20, 's');
  Services services;
  services.closing = closing;
  services.saveDialog = [&](const std::optional<std::string>&, const std::vector<FileFilter>&)
      -> Expected<std::optional<std::string>> {
    started.one();
    return waitForClosing(*closing);
  };
  services.updater.currentVersion = "1.0.0";
  services.updater.check = [&, updater]() -> Expected<std::optional<ReleaseInfo>> {
    started.one();
    auto found = updater->check();
    if (!found) return Error{found.error()};
    return std::optional<ReleaseInfo>{};
  };
  services.writeStaged = [&](uint64_t, int fd) -> Expected<int> {
    if (::write(fd, stagedHalf.data(), stagedHalf.size()) != ssize_t(stagedHalf.size())) return errno;
    started.one();
    return waitForClosing(*closing);
  };

  Answers answers;
  auto calls = std::make_unique<NativeCalls>(services, kKey, 8);
  const std::string staged = dir / "staged.pdf", posted = dir / "posted.pdf";
  ASSERT_TRUE(calls->host().writablePaths().admit(staged));
  ASSERT_TRUE(calls->host().writablePaths().admit(posted));

  for (int i = 0; i < 3; ++i)
    calls->onMessage(scriptMessage(message("plugin:dialog|save", {{"options", json::object()}})),
                     answers.reply("dialog" + std::to_string(i)));
  calls->onMessage(scriptMessage(message("plugin:updater|check")), answers.reply("check"));
  calls->onMessage(scriptMessage(message("plugin:fs|write_file",
                                         {{"path", encoded(staged)}, {"options", nullptr}, {"staged", 7}})),
                   answers.reply("staged"));
  // A large body that does arrive: its write may finish or be cut short.
  const std::vector<uint8_t> large(128u << 20, 0x5a);
  calls->onMessage(bodyMessage(writeMessage(posted),
                               [&](size_t, const Cancellation&) -> Expected<std::vector<uint8_t>> {
                                 started.one();
                                 return large;
                               }),
                   answers.reply("posted"));
  // A body that never finishes arriving.
  calls->onMessage(bodyMessage(writeMessage(dir / "slow.pdf"),
                               [&](size_t, const Cancellation& cancel) -> Expected<std::vector<uint8_t>> {
                                 started.one();
                                 return waitForClosing(cancel);
                               }),
                   answers.reply("slow body"));
  // More than the threads: these wait their turn and are dropped at shutdown.
  for (int i = 0; i < 4; ++i)
    calls->onMessage(scriptMessage(message("plugin:dialog|save", {{"options", json::object()}})),
                     answers.reply("queued" + std::to_string(i)));

  ASSERT_TRUE(started.waitFor(8));  // 3 + 1 dialogs, the check, both writes, the slow body
  std::this_thread::sleep_for(200ms);  // the check is waiting for its handshake
  ASSERT_TRUE(calls->shutdown(std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard)));
  calls.reset();  // nothing may run on it from here

  for (int i = 0; i < 3; ++i) {
    auto answer = answers.get("dialog" + std::to_string(i));
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "the application is closing");
  }
  auto check = answers.get("check");
  ASSERT_FALSE(check.ok());
  EXPECT_NE(check.error().find("cancelled"), std::string::npos) << check.error();

  auto stagedAnswer = answers.get("staged");
  ASSERT_FALSE(stagedAnswer.ok());
  EXPECT_EQ(stagedAnswer.error(), "failed to write bytes to file at path: " + staged +
                                      ": the application is closing; the unfinished file was removed");
  EXPECT_FALSE(fs::exists(staged));

  auto postedAnswer = answers.get("posted");
  if (postedAnswer.ok()) EXPECT_EQ(readAll(posted), large);
  else EXPECT_FALSE(fs::exists(posted)) << postedAnswer.error();

  EXPECT_FALSE(answers.get("slow body").ok());
  EXPECT_FALSE(fs::exists(dir / "slow.pdf"));

  // Calls that waited their turn either ran before the end, and were let go like the rest, or
  // were dropped; none answered twice.
  for (int i = 0; i < 4; ++i) {
    const std::string name = "queued" + std::to_string(i);
    EXPECT_LE(answers.times(name), 1);
    if (answers.has(name)) EXPECT_EQ(answers.get(name).error(), "the application is closing");
  }
}

TEST(NativeCallsShutdown, CallsAfterShutdownAreRefusedAtOnce) {
  Services services;
  services.updater.check = [] { return Expected<std::optional<ReleaseInfo>>(std::optional<ReleaseInfo>{}); };
  NativeCalls calls(services, kKey);
  ASSERT_TRUE(calls.shutdown(1000ms));
  Answers answers;
  bool bodyRead = false;
  calls.onMessage(scriptMessage(message("plugin:updater|check")), answers.reply("check"));
  calls.onMessage(bodyMessage(writeMessage("/tmp/x"),
                              [&](size_t, const Cancellation&) -> Expected<std::vector<uint8_t>> {
                                bodyRead = true;
                                return std::vector<uint8_t>{};
                              }),
                  answers.reply("body"));
  for (const char* name : {"check", "body"}) {
    ASSERT_TRUE(answers.has(name)) << name;  // answered on the calling thread
    EXPECT_EQ(answers.get(name).error(), "the application is closing");
  }
  EXPECT_FALSE(bodyRead);
}

TEST(NativeCallsByteRoute, ABodyIsReadOnlyForAnAdmittedCall) {
  TempDir dir;
  Services services;
  NativeCalls calls(services, kKey);
  const std::string path = dir / "out.pdf";
  ASSERT_TRUE(calls.host().writablePaths().admit(path));

  struct Case {
    const char* name;
    std::string json, window, origin;
    std::string refusal;  // the start of it
  } cases[] = {
      {"wrong key", writeMessage(path, "wrong-key-wrong-key!"), "main", std::string(kOrigin), "invalid invoke key"},
      {"no key", writeMessage(path, ""), "main", std::string(kOrigin), "invalid invoke key: none given"},
      {"other window", writeMessage(path), "doc-1", std::string(kOrigin), "command plugin:fs|write_file not allowed"},
      {"web origin", writeMessage(path), "main", "http://127.0.0.1:8080", "command plugin:fs|write_file not allowed"},
      {"not granted", message("plugin:dialog|message", {{"message", "x"}}), "main", std::string(kOrigin),
       "command plugin:dialog|message not allowed"},
      {"not a message", "{\"cmd\":", "main", std::string(kOrigin), "invalid message: not JSON"},
  };
  for (const Case& c : cases) {
    Answers answers;
    bool read = false;
    calls.onMessage(bodyMessage(c.json,
                                [&](size_t, const Cancellation&) -> Expected<std::vector<uint8_t>> {
                                  read = true;
                                  return std::vector<uint8_t>{1};
                                },
                                c.window, c.origin),
                    answers.reply("call"));
    // Refused where it arrives, before any thread or any byte of the body.
    ASSERT_TRUE(answers.has("call")) << c.name;
    auto answer = answers.get("call");
    ASSERT_FALSE(answer.ok()) << c.name;
    EXPECT_TRUE(answer.error().starts_with(c.refusal)) << c.name << ": " << answer.error();
    EXPECT_FALSE(read) << c.name;
  }
  EXPECT_FALSE(fs::exists(path));

  // Admitted: read with the write's own limit, then written; a refused body writes nothing.
  Answers answers;
  size_t limit = 0;
  calls.onMessage(bodyMessage(writeMessage(path),
                              [&](size_t maxBytes, const Cancellation&) -> Expected<std::vector<uint8_t>> {
                                limit = maxBytes;
                                return std::vector<uint8_t>{'%', 'P', 'D', 'F'};
                              }),
                  answers.reply("ok"));
  ASSERT_TRUE(answers.get("ok").ok()) << answers.get("ok").error();
  EXPECT_EQ(limit, kMaxWriteBytes);
  EXPECT_EQ(readAll(path), (std::vector<uint8_t>{'%', 'P', 'D', 'F'}));

  fs::remove(path);
  calls.onMessage(bodyMessage(writeMessage(path),
                              [](size_t, const Cancellation&) -> Expected<std::vector<uint8_t>> {
                                return Error{"the request body is larger than 4 bytes"};
                              }),
                  answers.reply("too large"));
  EXPECT_EQ(answers.get("too large").error(), "the request body is larger than 4 bytes");
  EXPECT_FALSE(fs::exists(path));
}

// A body source that hands out `total` bytes, at most `step` per read.
ReadSome source(size_t total, size_t step, size_t* reads = nullptr, std::string failAt = "") {
  auto given = std::make_shared<size_t>(0);
  return [=](uint8_t* into, size_t max) -> Expected<size_t> {
    if (reads) ++*reads;
    if (!failAt.empty() && *given >= total / 2) return Error{failAt};
    const size_t n = std::min({max, step, total - *given});
    for (size_t i = 0; i < n; ++i) into[i] = uint8_t(*given + i);
    *given += n;
    return n;
  };
}

TEST(ReadBoundedBody, TakesUpToTheLimitAndRefusesMore) {
  const Cancellation open;
  struct Case {
    const char* name;
    size_t total, step;
    int64_t declared;
    size_t max;
    std::string error;  // empty: read whole
  } cases[] = {
      {"empty", 0, 4096, -1, 100, ""},
      {"small reads", 10000, 7, -1, 10000, ""},
      {"declared", 10000, 4096, 10000, 10000, ""},
      {"one byte over", 10001, 4096, -1, 10000,
       "the request body is larger than 10000 bytes, more than any file write needs"},
      {"declared over", 20000, 4096, 20000, 10000,
       "the request body is larger than 10000 bytes, more than any file write needs"},
      {"declared short of what comes", 30000, 4096, 100, 20000,
       "the request body is larger than 20000 bytes, more than any file write needs"},
      {"larger than the first buffer", (9u << 20) + 3, 1u << 20, -1, 64u << 20, ""},
  };
  for (const Case& c : cases) {
    size_t reads = 0;
    auto body = readBoundedBody(source(c.total, c.step, &reads), c.declared, c.max, open);
    if (c.error.empty()) {
      ASSERT_TRUE(body.ok()) << c.name << ": " << body.error();
      ASSERT_EQ(body->size(), c.total) << c.name;
      for (size_t i = 0; i < c.total; ++i) ASSERT_EQ((*body)[i], uint8_t(i)) << c.name << " at " << i;
    } else {
      ASSERT_FALSE(body.ok()) << c.name;
      EXPECT_EQ(body.error(), c.error) << c.name;
      // A body declared too large is refused before a single read.
      if (c.declared > 0 && size_t(c.declared) > c.max) EXPECT_EQ(reads, 0u) << c.name;
    }
  }

  auto broken = readBoundedBody(source(1000, 100, nullptr, "Connection reset"), -1, 5000, open);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "the request body could not be read: Connection reset");

  Cancellation closing;
  size_t reads = 0;
  auto cut = readBoundedBody(
      [&](uint8_t*, size_t max) -> Expected<size_t> {
        if (++reads == 3) closing.cancel();
        return std::min<size_t>(max, 10);
      },
      -1, 1u << 20, closing);
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "the application is closing");
  EXPECT_EQ(reads, 3u);
}

TEST(WorkerPool, AddsThreadsUpToItsCapWhileEveryThreadWaits) {
  WorkerPool pool(1, 4, "test");
  Started started;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> ran{0};
  auto blocked = [&] {
    started.one();
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return release; });
    ++ran;
  };
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(pool.post(blocked));
  // Four wait side by side, none behind another; the cap holds the rest back.
  ASSERT_TRUE(started.waitFor(4));
  std::this_thread::sleep_for(100ms);
  {
    std::lock_guard lock(started.mutex);
    EXPECT_EQ(started.n, 4);
  }
  EXPECT_EQ(pool.threadCount(), 4u);

  {
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(started.waitFor(6));
  EXPECT_TRUE(pool.stop(std::chrono::duration_cast<std::chrono::milliseconds>(kHangGuard)));
  EXPECT_EQ(ran.load(), 6);
  EXPECT_FALSE(pool.post([] {}));
}

TEST(WorkerPool, StopDropsWhatHasNotStartedAndReportsAThreadThatWillNotEnd) {
  auto pool = std::make_unique<WorkerPool>(1, 1, "test");
  Started started;
  std::atomic<bool> finish{false};
  std::atomic<int> ran{0};
  pool->post([&] {
    started.one();
    while (!finish) std::this_thread::sleep_for(1ms);
    ++ran;
  });
  pool->post([&] { ++ran; });
  ASSERT_TRUE(started.waitFor(1));
  EXPECT_FALSE(pool->stop(50ms));  // the first task is still running
  finish = true;
  // The task ends on its own and the second one never runs. The pool must outlive its thread:
  // it is left alive here, as the application leaves it when it ends without tearing down.
  for (int i = 0; i < 1000 && ran == 0; ++i) std::this_thread::sleep_for(1ms);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ran.load(), 1);
  gLeftAlive = pool.release();
}

}  // namespace
}  // namespace ferrodoc
