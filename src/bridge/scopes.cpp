/*
 * Keeps the paths the save dialog returned and checks later writes against them, and vets
 * addresses for the system opener. admit and target both go through splitPath, so the map is keyed
 * by the same lexically normal path on both sides. admit records the folder's realpath and, when a
 * regular file sits at the name, its device and inode. target copies the entry out under the
 * mutex, resolves the folder again and refuses when the result differs. check is target without
 * the file identity, and openerAllows stands alone, scanning scheme, characters and authority.
 */
#include "bridge/scopes.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

namespace ferrodoc {
namespace {

namespace fs = std::filesystem;

struct Split {
  std::string normal;  // lexically normal, absolute
  std::string folder;  // its parent
  std::string name;    // its last component, never empty
};

// Nothing for a relative path, a path with a ".." component or a NUL, or one that names a
// folder ("/", a trailing "/", or ending in ".").
std::optional<Split> splitPath(std::string_view text) {
  // A NUL would end the C string early at the system calls, so it is refused here; the leading "/"
  // alone makes the path absolute.
  if (text.empty() || text.front() != '/' || text.find('\0') != std::string_view::npos)
    return std::nullopt;
  const fs::path path{std::string(text)};
  // The ".." test runs on the raw components before normalising, so "/a/../b" is refused rather
  // than folded into "/b".
  for (const auto& part : path)
    if (part == "..") return std::nullopt;
  fs::path normal = path.lexically_normal();
  // A path naming a folder, such as "/a/b/", has an empty filename after normalising and is
  // refused.
  if (!normal.has_filename() || normal.filename() == ".") return std::nullopt;
  return Split{normal.string(), normal.parent_path().string(), normal.filename().string()};
}

std::optional<std::string> realFolder(const std::string& folder) {
  // realpath with a null buffer allocates its result, which the unique_ptr frees; a folder that is
  // missing or cannot be resolved gives nothing.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(folder.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

std::string joined(const std::string& folder, const std::string& name) {
  // Avoids "//name" when the folder is the root.
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// ASCII-only case folding, used for comparing schemes.
bool asciiEqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool WritablePaths::admit(std::string_view path) {
  auto split = splitPath(path);
  if (!split) return false;
  auto folder = realFolder(split->folder);
  if (!folder) return false;
  Admitted entry{*folder, std::nullopt};
  struct stat st;
  // lstat on the resolved folder plus the name: a link at the name is not followed and, like a
  // missing file, leaves entry.file empty.
  if (::lstat(joined(*folder, split->name).c_str(), &st) == 0 && S_ISREG(st.st_mode))
    entry.file = FileIdentity{st.st_dev, st.st_ino};
  // Only the map is locked; the filesystem calls above run unlocked. Admitting the same normal
  // path again replaces the earlier entry.
  std::lock_guard lock(mutex_);
  admitted_[split->normal] = std::move(entry);
  return true;
}

Expected<std::string> WritablePaths::check(std::string_view path) const {
  auto found = target(path);
  if (!found) return Error{found.error()};
  return std::move(found->path);
}

Expected<WriteTarget> WritablePaths::target(std::string_view path) const {
  // The error names the path as the caller gave it, not its normal form.
  Error forbidden{"forbidden path: " + std::string(path)};
  auto split = splitPath(path);
  if (!split) return forbidden;
  Admitted admitted;
  {
    std::lock_guard lock(mutex_);
    auto it = admitted_.find(split->normal);
    if (it == admitted_.end()) return forbidden;
    // Copied out so the realpath call below runs without the lock held.
    admitted = it->second;
  }
  // A folder link retargeted since the dialog would send the bytes elsewhere.
  auto folderNow = realFolder(split->folder);
  // If the folder was a link to "/data/docs" at admission and now leads to "/tmp", the two
  // resolved folders differ and the write is refused.
  if (!folderNow || *folderNow != admitted.realFolder) return forbidden;
  // The path to open is built from the folder resolved at admission, not from the text passed in.
  return WriteTarget{joined(admitted.realFolder, split->name), admitted.file};
}

bool openerAllows(std::string_view url) {
  // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
  size_t colon = 0;
  if (url.empty() || !isAlpha(url[0])) return false;
  while (colon < url.size() && url[colon] != ':') {
    const char c = url[colon];
    if (!isAlpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    ++colon;
  }
  // No ':' anywhere means no scheme.
  if (colon == url.size()) return false;
  const std::string_view scheme = url.substr(0, colon);
  if (!asciiEqualNoCase(scheme, "http") && !asciiEqualNoCase(scheme, "https")) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  const std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
  const size_t at = authority.rfind('@');
  const std::string_view hostPort =
      at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !hostPort.empty() && hostPort.front() != ':';
}

std::string openerRefusal(std::string_view url) {
  return "Not allowed to open url " + std::string(url);
}

}  // namespace ferrodoc
