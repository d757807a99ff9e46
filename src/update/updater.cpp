/*
 * Runs the update flow. check fetches a manifest from the configured endpoints and hands it to
 * readUpdateManifest. downloadAndInstall takes a Release through key and signature parsing, a
 * download into a fresh private folder, verification of the downloaded file, and then the
 * installer launcher. Each failure after the folder exists removes the folder again; on success it
 * stays.
 */
#include "update/updater.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "update/minisign.h"

namespace ferrodoc::update {

namespace {

// The verified bytes are read through a read-only mapping: installers can be large.
Expected<bool> verifyFile(const std::string& path, const MinisignSignature& signature,
                          const MinisignPublicKey& key) {
  // O_NOFOLLOW makes the open fail when the path's last component is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return Error{"cannot read the download: " + std::string(std::strerror(errno))};
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return Error{"cannot read the download: " + std::string(std::strerror(errno))};
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* map = nullptr;
  // An empty file is not mapped, since mmap refuses a zero length. map stays null and
  // verifyMinisign gets an empty span.
  if (size > 0) {
    map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
      ::close(fd);
      return Error{"cannot read the download: " + std::string(std::strerror(errno))};
    }
  }
  ::close(fd);
  // Closing the descriptor first is fine, because the mapping stays readable until munmap.
  auto result = verifyMinisign({static_cast<const uint8_t*>(map), size}, signature, key);
  if (map) ::munmap(map, size);
  return result;
}

Expected<std::string> makePrivateDir(const std::string& parent) {
  std::string base = parent;
  if (base.empty()) {
    std::error_code ec;
    base = std::filesystem::temp_directory_path(ec).string();
    if (ec || base.empty()) base = "/tmp";
  }
  std::string pattern = base + "/ferrodoc-update-XXXXXX";
  // mkdtemp rewrites the six X's in the string's own buffer and creates the folder, so `pattern`
  // becomes the new folder's path.
  if (!::mkdtemp(pattern.data()))  // mode 0700
    return Error{"cannot make a folder for the download: " + std::string(std::strerror(errno))};
  return pattern;
}

}  // namespace

Updater::Updater(UpdaterConfig config, SemVer running, UpdaterOptions options)
    : config_(std::move(config)), running_(std::move(running)), options_(std::move(options)) {}

Expected<std::optional<Release>> Updater::check() const {
  if (config_.endpoints.empty()) return Error{"no update endpoint is configured"};
  FetchOptions fetch;
  fetch.caFile = options_.caFile;
  fetch.accept = "application/json";
  fetch.maxBytes = kManifestMaxBytes;
  fetch.totalTimeoutSeconds = 60;
  fetch.cancel = options_.cancel;
  Error last{""};
  // Only fetch failures move on to the next endpoint. The first body that arrives is parsed and
  // returned even if the manifest is bad. When all fail, the last fetch error is returned.
  for (const auto& endpoint : config_.endpoints) {
    auto body = httpsGet(endpoint, fetch);
    if (!body) {
      last = Error{body.error()};
      continue;
    }
    std::string_view text(reinterpret_cast<const char*>(body->data()), body->size());
    return readUpdateManifest(text, options_.platformKeys, running_);
  }
  return last;
}

Expected<Launched> Updater::downloadAndInstall(const Release& release) const {
  // Key and signature are read before anything is fetched: a bad one starts nothing.
  auto key = parseMinisignPublicKey(config_.pubkey);
  if (!key) return Error{key.error()};
  auto signature = parseMinisignSignature(release.signature);
  if (!signature) return Error{signature.error()};
  if (signature->keyId != key->keyId)
    return Error{"the update was signed with another key (key id " +
                 keyIdText(signature->keyId) + ", expected " + keyIdText(key->keyId) + ")"};

  auto dir = makePrivateDir(options_.downloadParent);
  if (!dir) return Error{dir.error()};
  // Captures `dir` by reference and removes the folder with its contents, ignoring errors. Each
  // failure path below calls it.
  auto discard = [&] {
    std::error_code ec;
    std::filesystem::remove_all(*dir, ec);
  };

  FetchOptions fetch;
  fetch.caFile = options_.caFile;
  fetch.cancel = options_.cancel;
  // Never without a bound: a server could fill the disk before the signature is looked at.
  fetch.maxBytes = options_.maxDownloadBytes ? options_.maxDownloadBytes : kDefaultMaxDownloadBytes;
  auto path = downloadToFile(release.url, *dir, fetch);
  if (!path) {
    discard();
    return Error{path.error()};
  }
  auto verified = verifyFile(*path, *signature, *key);
  // An Error from verification keeps its own text, while a plain false becomes the mismatch
  // message.
  if (!verified || !*verified) {
    discard();
    return Error{verified ? "the downloaded update does not match its signature"
                          : verified.error()};
  }
  // An application closing meanwhile must not start an installer behind the user's back.
  if (options_.cancel && options_.cancel->cancelled()) {
    discard();
    return Error{"the update was not installed: the application is closing"};
  }
  if (!options_.installerLauncher) {
    discard();
    return Error{"no way to start the installer"};
  }
  auto launched = options_.installerLauncher(*path);
  // Only a failed launch removes the download; after a successful one the folder and file stay in
  // place.
  if (!launched) discard();
  return launched;
}

}  // namespace ferrodoc::update
