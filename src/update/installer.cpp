/*
 * Starts a downloaded installer as a detached process. installerCommand picks the argument list by
 * the .deb suffix. launchInstaller checks the path, marks a non-.deb file executable, then spawns
 * the command directly with posix_spawn in a new session with default signal handling.
 */
#include "update/installer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <cstring>

extern char** environ;

namespace ferrodoc::update {

namespace {

bool isDeb(const std::string& path) {
  // The path must be longer than 4 characters, so a path that is exactly .deb does not count.
  return path.size() > 4 && path.compare(path.size() - 4, 4, ".deb") == 0;
}

}  // namespace

std::vector<std::string> installerCommand(const std::string& path) {
  if (isDeb(path)) return {"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y", path};
  return {path, "--passive"};
}

Expected<Launched> launchInstaller(const std::string& path) {
  // posix_spawn uses argv[0] as the program path without searching PATH, so the path must be
  // absolute.
  if (path.empty() || path[0] != '/') return Error{"the installer path is not absolute: " + path};
  if (!isDeb(path) && ::chmod(path.c_str(), 0700) != 0)
    return Error{"cannot make the installer executable: " + std::string(std::strerror(errno))};

  std::vector<std::string> command = installerCommand(path);
  std::vector<char*> argv;
  // argv points into command's strings, so command must outlive the spawn call.
  for (auto& arg : command) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_init(&attr);
  // Its own session: closing our window or our terminal does not take the installer with it.
  // Signals we block or ignore are not passed on.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                      POSIX_SPAWN_SETSIGDEF);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // An empty mask and every signal reset to default undo any blocking or ignoring this process
  // would otherwise pass to the child.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);

  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number instead of setting errno, so rc is what strerror
  // receives.
  if (rc != 0)
    return Error{"cannot start the installer " + command[0] + ": " + std::strerror(rc)};
  return Launched{pid};
}

}  // namespace ferrodoc::update
