#pragma once
// Helpers for the updater tests: temporary folders, child processes, minisign keys made by the
// real minisign program, and a loopback HTTPS server (openssl s_server) serving canned answers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ferrodoc::update::testing {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeText(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string base64(std::string_view bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // the terminating NUL
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ferrodoc-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
};

// Starts argv[0] from PATH with stdin from /dev/null and stdout/stderr into `output` (or
// /dev/null). Returns the pid.
inline pid_t spawn(const std::vector<std::string>& args, const std::string& output = "/dev/null",
                   const std::string& cwd = "") {
  std::vector<char*> argv;
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

inline int waitExit(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

inline int run(const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  return waitExit(spawn(args, output));
}

// A passwordless minisign key pair in `dir`.
struct MinisignKey {
  fs::path secretKey, publicKey;
  std::string publicKeyBase64;  // Base64 of the whole .pub file, as the build setting holds it

  MinisignKey(const fs::path& dir, const std::string& name) {
    secretKey = dir / (name + ".key");
    publicKey = dir / (name + ".pub");
    if (run({"minisign", "-G", "-W", "-f", "-p", publicKey, "-s", secretKey}) != 0)
      throw std::runtime_error("minisign -G failed");
    publicKeyBase64 = base64(readText(publicKey));
  }

  // Base64 of the .minisig text for `file`; prehashed unless `legacy`.
  std::string sign(const fs::path& file, bool legacy = false,
                   const std::string& trustedComment = "timestamp:1700000000") const {
    fs::path sig = file.string() + ".minisig";
    std::vector<std::string> args = {"minisign", "-S", "-s", secretKey, "-m", file, "-x", sig,
                                     "-t", trustedComment};
    if (legacy) args.push_back("-l");
    if (run(args) != 0) throw std::runtime_error("minisign -S failed");
    std::string text = readText(sig);
    fs::remove(sig);
    return base64(text);
  }
};

// openssl s_server in -HTTP mode: each file in `root` is a complete HTTP answer for GET /name.
// Loopback only, and wrapped in `timeout` so a stuck test cannot leave it running for long.
class LoopbackHttps {
 public:
  explicit LoopbackHttps(const fs::path& work) : root_(work / "www") {
    fs::create_directories(root_);
    cert_ = work / "cert.pem";
    key_ = work / "key.pem";
    if (run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key_, "-out", cert_}) != 0)
      throw std::runtime_error("openssl req failed");
    fs::path log = work / "server.log";
    pid_ = spawn({"timeout", "600", "openssl", "s_server", "-HTTP", "-accept",
                  "127.0.0.1:0", "-cert", cert_, "-key", key_},
                 log, root_);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      std::string text = readText(log);
      auto at = text.find("ACCEPT 127.0.0.1:");
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        port_ = std::stoi(text.substr(at + 17));
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    throw std::runtime_error("openssl s_server did not start");
  }
  ~LoopbackHttps() { stop(); }

  std::string url(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/" + name;
  }
  std::string caFile() const { return cert_.string(); }

  void serve(const std::string& name, std::string_view body, int status = 200,
             const std::string& extraHeaders = "") const {
    std::ostringstream answer;
    answer << "HTTP/1.0 " << status << " Answer\r\nContent-Length: " << body.size()
           << "\r\nConnection: close\r\n"
           << extraHeaders << "\r\n"
           << body;
    writeText(root_ / name, answer.str());
  }
  // An answer that says nothing of its length: the body ends when the connection does.
  void serveUnsized(const std::string& name, std::string_view body) const {
    writeText(root_ / name, "HTTP/1.0 200 Answer\r\nConnection: close\r\n\r\n" + std::string(body));
  }
  void redirect(const std::string& name, const std::string& to) const {
    serve(name, "", 302, "Location: " + to + "\r\n");
  }

 private:
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitExit(pid_);
      pid_ = -1;
    }
  }
  fs::path root_, cert_, key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then released).
inline int closedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace ferrodoc::update::testing
