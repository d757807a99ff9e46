/*
 * Drives the plugin host end to end over a fake set of desktop services. Each call goes through
 * admission, then through the named plugin's handler, while the fake records which services were
 * reached. The paths the save dialog returns become the only ones fs|write_file may write. The
 * write tests check exact bytes, the umask and permissions, hard and symbolic links, pipes and
 * devices, bytes staged through a callback, and that a failed or cancelled write leaves the old
 * file and nothing beside it. Further tests cover the opener, os, process and updater commands,
 * the release table, and dispatch errors for unknown names and for missing or throwing services.
 */
#include <gtest/gtest.h>

#include "temp_dir.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>
#include <stdexcept>

#include "assets/serve.h"
#include "bridge/uri.h"
#include "plugins/fs.h"
#include "plugins/host.h"
#include "plugins/os.h"

namespace ferrodoc {
namespace {

using test_support::TempDir;

// Reads the whole file as bytes; if the file cannot be opened, the stream fails and the result is
// empty.
inline std::vector<uint8_t> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file and writes the text in binary mode.
inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

namespace fs = std::filesystem;
using nlohmann::json;

// Every call built by `call()` carries this key, so only the condition under test differs from an
// admitted call.
constexpr const char* kKey = "0123456789abcdefghij";

// Records every call; answers what the test sets.
struct Fake {
  // `total()` sums these counters so that a test can prove no service ran at all.
  int dialogCalls = 0, openCalls = 0, relaunchCalls = 0, checkCalls = 0, installCalls = 0;
  std::vector<int> exitCodes;
  std::optional<std::string> lastDefaultPath;
  std::vector<FileFilter> lastFilters;
  std::string lastUrl;
  // The defaults are: the dialog is cancelled, opening succeeds, no release is found, and
  // installing succeeds.
  Expected<std::optional<std::string>> dialogAnswer = std::optional<std::string>{};
  Expected<Done> openAnswer = Done{};
  Expected<std::optional<ReleaseInfo>> checkAnswer = std::optional<ReleaseInfo>{};
  Expected<Done> installAnswer = Done{};
  std::string installedVersion;
  // What the page staged, by token; the fake writes it as the content process would.
  std::map<uint64_t, std::string> staged;
  // A non-zero value makes writeStaged fail with that errno, after writing half the bytes if
  // stagedPartly is set.
  int stagedErrno = 0;
  bool stagedPartly = false;  // with stagedErrno: half the bytes go out before the failure

  Services services() {
    Services s;
    // Writes the staged bytes for a token into the descriptor the host opened and returns 0, or an
    // errno. An unknown token gives EINVAL, which the staged-99 case expects to see as "Invalid
    // argument (os error 22)". A short write returns the errno that write left behind.
    s.writeStaged = [this](uint64_t token, int fd) -> Expected<int> {
      auto it = staged.find(token);
      if (it == staged.end()) return EINVAL;
      if (stagedErrno && stagedPartly) (void)!::write(fd, it->second.data(), it->second.size() / 2);
      if (stagedErrno) return stagedErrno;
      return ::write(fd, it->second.data(), it->second.size()) == ssize_t(it->second.size()) ? 0 : errno;
    };
    // Records the suggested name and the filters exactly as the host passed them, so tests can
    // check what reached the dialog.
    s.saveDialog = [this](const std::optional<std::string>& path, const std::vector<FileFilter>& f)
        -> Expected<std::optional<std::string>> {
      ++dialogCalls, lastDefaultPath = path, lastFilters = f;
      return dialogAnswer;
    };
    s.openUrl = [this](const std::string& url) -> Expected<Done> {
      ++openCalls, lastUrl = url;
      return openAnswer;
    };
    // The comma operator counts the call first and then returns success.
    s.relaunch = [this]() -> Expected<Done> { return ++relaunchCalls, Done{}; };
    s.exitProcess = [this](int code) { exitCodes.push_back(code); };
    s.updater.currentVersion = "1.0.0";
    s.updater.check = [this] { return ++checkCalls, checkAnswer; };
    s.updater.downloadAndInstall = [this](const ReleaseInfo& r) -> Expected<Done> {
      ++installCalls;
      // `any_cast` throws unless native holds a std::string, so tests that install must build the
      // ReleaseInfo with a string in native.
      installedVersion = std::any_cast<std::string>(r.native);
      return installAnswer;
    };
    return s;
  }
  int total() const {
    return dialogCalls + openCalls + relaunchCalls + checkCalls + installCalls +
           int(exitCodes.size());
  }
};

// The fake is declared before the host so that `fake.services()` captures a fake that already
// exists. Each test gets a fresh TempDir for the files it writes.
class Plugins : public ::testing::Test {
 protected:
  Fake fake;
  PluginHost host{fake.services(), kKey};
  TempDir dir;

  // Every call comes from the own origin and, unless told otherwise, from the window main, so it
  // passes admission whenever the command is granted.
  Expected<json> call(const std::string& cmd, json payload = json::object(),
                      std::span<const uint8_t> data = {}, const std::string& window = "main") {
    return host.handle(CallSite{window, std::string(kOrigin)},
                       InvokeMessage{cmd, kKey, std::move(payload), data});
  }
  // A path as the save dialog would give it, admitted through dialog|save.
  std::string chooseInDialog(const std::string& name) {
    const std::string path = dir / name;
    fake.dialogAnswer = std::optional<std::string>{path};
    auto saved = call("plugin:dialog|save", {{"options", {{"defaultPath", name}}}});
    EXPECT_TRUE(saved.ok()) << saved.error();
    return path;
  }
  // Percent-encodes every byte except letters, digits, "-", "_" and ".". For example, "/a b"
  // becomes "%2Fa%20b", so the host has to decode the path before checking it.
  static std::string encoded(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out.push_back(char(c));
      else out += "%" + std::string(1, "0123456789ABCDEF"[c >> 4]) + "0123456789ABCDEF"[c & 15];
    }
    return out;
  }
  // A null options member is accepted as "no options".
  Expected<json> writeFile(const std::string& path, std::span<const uint8_t> data) {
    return call("plugin:fs|write_file", {{"path", encoded(path)}, {"options", nullptr}}, data);
  }
};

// The span only views the string's bytes, so the string must outlive any message built from it.
std::span<const uint8_t> bytesOf(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The plugins must be registered in exactly this order, each with its commands in order. The list
// includes commands that admission never grants (message, exit) and ones that only answer "not
// supported".
TEST_F(Plugins, RegisteredInOrderWithTheirCommands) {
  std::vector<std::string> names;
  for (const auto& plugin : host.plugins()) {
    std::string line = plugin.name + ":";
    for (const auto& [command, handler] : plugin.commands) line += " " + command;
    names.push_back(line);
  }
  EXPECT_EQ(names, (std::vector<std::string>{
                       "dialog: save message", "fs: write_file open write", "os: platform",
                       "opener: open_url",
                       "updater: check download_and_install download install",
                       "process: restart exit"}));
}

TEST_F(Plugins, RefusedCallsRunNoPluginCode) {
  const std::string path = chooseInDialog("kept.pdf");
  // `chooseInDialog` has already counted one dialog call; resetting the counter lets `total()`
  // show that none of the refused calls below reached a service.
  fake.dialogCalls = 0;
  const std::string data = "bytes";
  struct Case { std::string cmd, key, window, origin; json payload; };
  // Each case breaks one condition: a wrong, empty or truncated key, another window, a foreign or
  // look-alike origin, or a command that is registered but not granted.
  const Case cases[] = {
      {"plugin:dialog|save", "wrong-key-0123456789", "main", std::string(kOrigin), {{"options", json::object()}}},
      {"plugin:dialog|save", "", "main", std::string(kOrigin), {{"options", json::object()}}},
      {"plugin:fs|write_file", kKey, "second", std::string(kOrigin), {{"path", encoded(path)}}},
      {"plugin:fs|write_file", kKey, "main", "https://example.com", {{"path", encoded(path)}}},
      {"plugin:opener|open_url", kKey, "main", "ferrodoc://app.evil", {{"url", "https://a.b"}}},
      {"plugin:process|exit", kKey, "main", std::string(kOrigin), {{"code", 0}}},
      {"plugin:dialog|message", kKey, "main", std::string(kOrigin), {{"message", "x"}}},
      {"plugin:updater|check", std::string(kKey).substr(0, 19), "main", std::string(kOrigin), json::object()},
  };
  for (const auto& c : cases) {
    auto result = host.handle(CallSite{c.window, c.origin},
                              InvokeMessage{c.cmd, c.key, c.payload, bytesOf(data)});
    EXPECT_FALSE(result.ok()) << c.cmd;
  }
  EXPECT_EQ(fake.total(), 0);
  // The admitted path was never written, so no refused write reached the file system.
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Plugins, DialogSavePassesOptionsAndAdmitsTheChosenPath) {
  const std::string path = dir / "chosen.pdf";
  fake.dialogAnswer = std::optional<std::string>{path};
  // Two filters are passed, the second with an empty extension list, which must reach the dialog
  // as an empty list rather than be refused.
  auto saved = call("plugin:dialog|save",
                    {{"options",
                      {{"defaultPath", "merged.pdf"},
                       {"filters", {{{"name", "PDF"}, {"extensions", {"pdf"}}},
                                    {{"name", "Any"}, {"extensions", json::array()}}}}}}});
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(*saved, path);
  EXPECT_EQ(fake.lastDefaultPath, "merged.pdf");
  ASSERT_EQ(fake.lastFilters.size(), 2u);
  EXPECT_EQ(fake.lastFilters[0].name, "PDF");
  EXPECT_EQ(fake.lastFilters[0].extensions, std::vector<std::string>{"pdf"});
  EXPECT_TRUE(fake.lastFilters[1].extensions.empty());
  // Only the exact path the dialog returned is admitted; the same name with .tmp appended is not.
  EXPECT_TRUE(host.writablePaths().check(path).ok());
  EXPECT_FALSE(host.writablePaths().check(dir / "chosen.pdf.tmp").ok());

  // No options given beyond an empty object: no suggestion, no filters.
  ASSERT_TRUE(call("plugin:dialog|save", {{"options", json::object()}}).ok());
  EXPECT_EQ(fake.lastDefaultPath, std::nullopt);
  EXPECT_TRUE(fake.lastFilters.empty());
}

// Only the last component of the suggested name reaches the dialog. Both "/" and "\\" count as
// separators and a leading "~" is dropped. A suggestion ending in a separator, or consisting only
// of "..", leaves an empty name.
TEST_F(Plugins, DialogIsGivenOnlyTheLastPartOfTheSuggestedName) {
  fake.dialogAnswer = std::optional<std::string>{};
  const std::pair<const char*, const char*> cases[] = {
      {"/home/u/.config/autostart/x.desktop", "x.desktop"},
      {"../x", "x"},
      {"~/.x", ".x"},
      {"~x.pdf", "x.pdf"},
      {"..\\x.pdf", "x.pdf"},
      {"..", ""},
      {"a/", ""},
  };
  for (const auto& [suggested, shown] : cases) {
    ASSERT_TRUE(call("plugin:dialog|save", {{"options", {{"defaultPath", suggested}}}}).ok());
    EXPECT_EQ(fake.lastDefaultPath, shown) << suggested;
  }
}

TEST_F(Plugins, DialogCancelledAdmitsNothing) {
  fake.dialogAnswer = std::optional<std::string>{};
  auto saved = call("plugin:dialog|save", {{"options", {{"defaultPath", "x.pdf"}}}});
  ASSERT_TRUE(saved.ok());
  // A cancelled dialog answers null and admits no path, so the write below is refused with the
  // path named.
  EXPECT_TRUE(saved->is_null());
  const std::string data = "x";
  auto written = writeFile(dir / "x.pdf", bytesOf(data));
  ASSERT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "forbidden path: " + (dir / "x.pdf"));
}

TEST_F(Plugins, DialogFailuresAndBadOptions) {
  // The dialog's own error text is passed back to the page unchanged.
  fake.dialogAnswer = Error{"no display"};
  auto failed = call("plugin:dialog|save", {{"options", json::object()}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no display");

  // A relative path from the dialog is refused rather than admitted.
  fake.dialogAnswer = std::optional<std::string>{"relative.pdf"};
  auto unusable = call("plugin:dialog|save", {{"options", json::object()}});
  ASSERT_FALSE(unusable.ok());
  EXPECT_NE(unusable.error().find("unusable path"), std::string::npos);

  fake.dialogCalls = 0;
  // Each of these payloads has a bad shape: options missing or not an object, a non-string
  // defaultPath, filters that are not a list of objects, a filter without a name or extensions, or
  // an extension that is empty, contains "/" or is not a string.
  const json bad[] = {
      json::object(),
      {{"options", "x"}},
      {{"options", {{"defaultPath", 3}}}},
      {{"options", {{"filters", "pdf"}}}},
      {{"options", {{"filters", {{{"extensions", {"pdf"}}}}}}}},
      {{"options", {{"filters", {{{"name", "PDF"}}}}}}},
      {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", "pdf"}}}}}}},
      {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", {""}}}}}}}},
      {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", {"a/b"}}}}}}}},
      {{"options", {{"filters", {{{"name", "PDF"}, {"extensions", {7}}}}}}}},
      {{"options", {{"filters", {7}}}}},
  };
  for (const auto& payload : bad) {
    auto result = call("plugin:dialog|save", payload);
    ASSERT_FALSE(result.ok()) << payload.dump();
    EXPECT_TRUE(result.error().starts_with("invalid arguments for plugin:dialog|save: "))
        << result.error();
  }
  // Bad options are refused before the dialog runs.
  EXPECT_EQ(fake.dialogCalls, 0);
}

TEST_F(Plugins, WriteFileWritesExactlyTheBytes) {
  const std::string path = chooseInDialog("out file é.pdf");
  std::string data;
  // `char(i * 7)` cycles through every byte value, including NUL and bytes above 127, over 70000
  // bytes.
  for (int i = 0; i < 70000; ++i) data.push_back(char(i * 7));
  auto written = writeFile(path, bytesOf(data));
  ASSERT_TRUE(written.ok()) << written.error();
  // A successful write answers null.
  EXPECT_TRUE(written->is_null());
  EXPECT_EQ(readAll(path), std::vector<uint8_t>(data.begin(), data.end()));

  // A longer existing file is replaced whole; writing nothing leaves an empty file.
  const std::string shorter = "short";
  // A shorter write must truncate the file, not overwrite only its first bytes.
  ASSERT_TRUE(writeFile(path, bytesOf(shorter)).ok());
  EXPECT_EQ(readAll(path), std::vector<uint8_t>(shorter.begin(), shorter.end()));
  ASSERT_TRUE(writeFile(path, {}).ok());
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(Plugins, WriteFileOfFiftyMegabytes) {
  const std::string path = chooseInDialog("big.pdf");
  // Fifty MiB filled with the top byte of a linear congruential sequence, so a dropped or repeated
  // chunk would show up in the comparison.
  std::vector<uint8_t> data(50u << 20);
  uint32_t x = 12345;
  for (auto& b : data) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(writeFile(path, data).ok());
  EXPECT_EQ(readAll(path), data);
}

TEST_F(Plugins, WriteFileRespectsTheUmask) {
  const std::string path = chooseInDialog("masked.pdf");
  // A new file gets 0666 & ~027 = 0640, which is owner read and write plus group read. The umask
  // is restored before any assertion, so a failure cannot leave it changed for later tests.
  const mode_t old = ::umask(027);
  auto written = writeFile(path, {});
  ::umask(old);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Plugins, WriteFileRefusals) {
  const std::string path = chooseInDialog("a.pdf");
  const std::string data = "x";
  struct Case { json payload; std::string expected; };
  // The first two cases are refused because the path text differs from the admitted one, even
  // where "sub/../a.pdf" would lead to the same file. In the third, "%00" decodes to a NUL byte
  // that becomes part of the path. The remaining cases are a bad escape, a non-string or missing
  // path, an unknown option, and options that are neither an object nor null.
  const Case cases[] = {
      {{{"path", encoded(dir / "b.pdf")}}, "forbidden path: " + (dir / "b.pdf")},
      {{{"path", encoded(dir.path().string() + "/sub/../a.pdf")}},
       "forbidden path: " + dir.path().string() + "/sub/../a.pdf"},
      {{{"path", encoded(path) + "%00"}}, "forbidden path: " + path + std::string(1, '\0')},
      {{{"path", encoded(path) + "%G0"}}, "invalid arguments for plugin:fs|write_file: path: "},
      {{{"path", 7}}, "invalid arguments for plugin:fs|write_file: path must be a string"},
      {json::object(), "invalid arguments for plugin:fs|write_file: path must be a string"},
      {{{"path", encoded(path)}, {"options", {{"append", true}}}},
       "invalid arguments for plugin:fs|write_file: unsupported option \"append\""},
      {{{"path", encoded(path)}, {"options", 3}},
       "invalid arguments for plugin:fs|write_file: options must be an object or null"},
  };
  for (const auto& c : cases) {
    auto result = call("plugin:fs|write_file", c.payload, bytesOf(data));
    ASSERT_FALSE(result.ok()) << c.payload.dump();
    EXPECT_TRUE(result.error().starts_with(c.expected)) << result.error();
  }
  // None of the refused calls created a file.
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));
  // Empty options are no options.
  EXPECT_TRUE(call("plugin:fs|write_file", {{"path", encoded(path)}, {"options", json::object()}},
                   bytesOf(data)).ok());
}

TEST_F(Plugins, WriteFileOfStagedBytes) {
  const std::string path = chooseInDialog("staged.pdf");
  // The token stands for bytes held outside the message; the fake writes them, and "%PDF-staged"
  // is 11 bytes long.
  fake.staged[7] = "%PDF-staged";
  const json payload = {{"path", encoded(path)}, {"options", nullptr}, {"staged", 7}};
  auto written = call("plugin:fs|write_file", payload);
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(readAll(dir / "staged.pdf").size(), 11u);

  // The sibling is refused before anything reaches the page.
  fake.staged[8] = "other";
  // A staged write to a path that was never admitted is refused before the fake is asked for any
  // bytes.
  auto sibling = call("plugin:fs|write_file", {{"path", encoded(dir / "b.pdf")}, {"staged", 8}});
  ASSERT_FALSE(sibling.ok());
  EXPECT_EQ(sibling.error(), "forbidden path: " + (dir / "b.pdf"));
  EXPECT_FALSE(fs::exists(dir / "b.pdf"));

  fake.stagedErrno = ENOSPC;
  auto full = call("plugin:fs|write_file", payload);
  ASSERT_FALSE(full.ok());
  // The error names the path, the system's text for the errno, and the errno itself; ENOSPC is 28
  // here.
  EXPECT_EQ(full.error(), "failed to write bytes to file at path: " + path +
                              ": No space left on device (os error 28)");
  fake.stagedErrno = 0;

  const std::string prefix = "invalid arguments for plugin:fs|write_file: ";
  const std::string data = "x";
  struct Case { json staged; std::span<const uint8_t> data; std::string expected; };
  // `staged` must be a positive JSON integer and cannot be combined with side data. An unknown
  // token reaches the fake, which answers EINVAL.
  const Case cases[] = {
      {0, {}, prefix + "staged must be a positive integer"},
      {-3, {}, prefix + "staged must be a positive integer"},
      {"7", {}, prefix + "staged must be a positive integer"},
      {7, bytesOf(data), prefix + "staged bytes and data together"},
      {99, {}, "failed to write bytes to file at path: " + path + ": Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto result = call("plugin:fs|write_file", {{"path", encoded(path)}, {"staged", c.staged}}, c.data);
    ASSERT_FALSE(result.ok()) << c.staged.dump();
    EXPECT_EQ(result.error(), c.expected);
  }
}

// O_NOFOLLOW stops symbolic links only; another name for a file elsewhere, put where the dialog
// pointed, must not have the bytes land in that file.
TEST_F(Plugins, WriteFileRefusesAHardLinkThatIsNotTheChosenFile) {
  const std::string data = "new bytes";
  const std::string refusal = ": the file there has other names (hard links) that no save dialog returned";
  // The cases are: a second name of another file put where nothing was chosen, a chosen file
  // replaced by such a name, a chosen file that already had another name, one that gains a name
  // after the dialog, and a plain new file. A file that stood at the path when the dialog returned
  // may be written whatever names it has or gains; anything else put there with other names is
  // refused.
  struct Case {
    const char* name;
    bool existsAtDialog;  // a file is at the path when the dialog returns
    bool chosenHasLink;   // ... and already has a second name, the user's own
    bool swapInLink;      // after the dialog, the path becomes a hard link to another file
    bool linkLater;       // after the dialog, the chosen file gets a second name
    bool staged;
    bool written;
  } cases[] = {
      {"link put where nothing was", false, false, true, false, false, false},
      {"link put where nothing was, staged", false, false, true, false, true, false},
      {"file replaced by a link", true, false, true, false, false, false},
      {"the chosen file has a second name", true, true, false, false, false, true},
      {"the chosen file gets a second name later", true, false, false, true, true, true},
      {"a plain new file", false, false, false, false, false, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "out" + std::to_string(++n) + ".pdf";
    // Names carry the case number, so the cases never share a file.
    const std::string path = dir / name, other = dir / ("elsewhere" + std::to_string(n) + ".txt");
    // This file's bytes must survive every refused case.
    writeText(other, "keep");
    if (c.existsAtDialog) {
      writeText(path, "old");
      if (c.chosenHasLink) ASSERT_EQ(::link(path.c_str(), (path + ".alias").c_str()), 0);
    }
    ASSERT_EQ(chooseInDialog(name), path);
    if (c.swapInLink) {
      fs::remove(path);
      // The chosen path now names the same file as other, after the dialog has admitted it.
      ASSERT_EQ(::link(other.c_str(), path.c_str()), 0);
    }
    if (c.linkLater) ASSERT_EQ(::link(path.c_str(), (path + ".later").c_str()), 0);

    // Tokens 41 to 46 are unique to each case, so a staged case never picks up bytes meant for
    // another.
    fake.staged[40 + n] = data;
    auto result = c.staged ? call("plugin:fs|write_file", {{"path", encoded(path)}, {"staged", 40 + n}})
                           : writeFile(path, bytesOf(data));
    const std::vector<uint8_t> keep{'k', 'e', 'e', 'p'}, fresh(data.begin(), data.end());
    if (c.written) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      EXPECT_EQ(readAll(path), fresh) << c.name;
      // The path takes a new file: the user's other name keeps the file as it was.
      if (c.chosenHasLink) EXPECT_EQ(readAll(path + ".alias"), (std::vector<uint8_t>{'o', 'l', 'd'})) << c.name;
    } else {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error(), "forbidden path: " + path + refusal) << c.name;
      // Nothing was emptied or written: the other file keeps its bytes, under both names.
      EXPECT_EQ(readAll(other), keep) << c.name;
      // The path is still the second name of other, so it must read the untouched bytes as well.
      EXPECT_EQ(readAll(path), keep) << c.name;
    }
  }
}

// Only the files in the folder besides the test's own, by name.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A write over a file that fails half-way (a full disk) or is cut short by closing leaves that
// file as it was and nothing of its own; one with every byte replaces it with the old file's
// permissions. Where nothing was, nothing is left.
TEST_F(Plugins, AWriteThatFailsHalfWayKeepsTheFileThere) {
  const std::string path = chooseInDialog("torn.pdf");
  fake.staged[5] = "%PDF-1.7 enough";
  ASSERT_TRUE(call("plugin:fs|write_file", {{"path", encoded(path)}, {"staged", 5}}).ok());
  // 0640 is set here so that the final case can show the old mode survives a replacing write.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto old = readAll(path);
  // The content process writes a part, then fails: the part must not take the file's place.
  fake.stagedPartly = true;
  fake.stagedErrno = ENOSPC;
  // Half of the staged bytes go out before ENOSPC is reported. The old file must keep its
  // contents, and whatever received the half must be gone from the folder.
  auto failed = call("plugin:fs|write_file", {{"path", encoded(path)}, {"staged", 5}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "failed to write bytes to file at path: " + path +
                                ": No space left on device (os error 28)");
  EXPECT_EQ(readAll(path), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"torn.pdf"});

  // Closing while the bytes go out.
  Cancellation closing;
  // `fillWholeFile` is called directly with a WriteGuard that carries the Cancellation. The filler
  // writes four bytes, cancels, and reports ECANCELED, as a write cut short by closing would.
  auto cut = fillWholeFile(path, path, [&](int fd) -> Expected<int> {
    if (::write(fd, "%PDF", 4) != 4) return errno;
    closing.cancel();
    return ECANCELED;
  }, WriteGuard{std::nullopt, &closing});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(readAll(path), old);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"torn.pdf"});

  // Whole: the new bytes, with the old file's permissions past the umask.
  const mode_t mask = ::umask(077);
  fake.stagedPartly = false;
  fake.stagedErrno = 0;
  fake.staged[6] = "%PDF-1.7 new";
  auto whole = call("plugin:fs|write_file", {{"path", encoded(path)}, {"staged", 6}});
  ::umask(mask);
  ASSERT_TRUE(whole.ok()) << whole.error();
  EXPECT_EQ(readAll(path), (std::vector<uint8_t>{'%', 'P', 'D', 'F', '-', '1', '.', '7', ' ', 'n', 'e', 'w'}));
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"torn.pdf"});

  // A failure where nothing was leaves nothing.
  const std::string fresh = chooseInDialog("fresh.pdf");
  fake.stagedPartly = true;
  fake.stagedErrno = ENOSPC;
  EXPECT_FALSE(call("plugin:fs|write_file", {{"path", encoded(fresh)}, {"staged", 5}}).ok());
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"torn.pdf"});
}

TEST_F(Plugins, WriteFileOpenFailuresNameThePathAndTheReason) {
  // The dialog returned a folder.
  fs::create_directory(dir.path() / "folder");
  // The dialog admits the folder's path as it would a file's; the open then fails with EISDIR,
  // number 21.
  const std::string folder = chooseInDialog("folder");
  auto onFolder = writeFile(folder, {});
  ASSERT_FALSE(onFolder.ok());
  EXPECT_EQ(onFolder.error(),
            "failed to open file at path: " + folder + ": Is a directory (os error 21)");

  // A final symlink is never followed: its target stays as it was.
  writeText(dir / "target.txt", "keep");
  // The last component is a symbolic link; the write must fail and must not change the file the
  // link points to.
  fs::create_symlink(dir.path() / "target.txt", dir.path() / "link.pdf");
  const std::string link = chooseInDialog("link.pdf");
  const std::string data = "new";
  auto viaLink = writeFile(link, bytesOf(data));
  ASSERT_FALSE(viaLink.ok());
  EXPECT_TRUE(viaLink.error().starts_with("failed to open file at path: " + link + ": "));
  EXPECT_EQ(readAll(dir / "target.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

// What stands at the chosen path when the write comes decides: only a regular file is written.
// Nothing else is opened in a way that could wait (a pipe without a reader) or hand the bytes
// to someone (a pipe with one, a device), and a refused write never asks for the page's bytes.
TEST(PluginFs, OnlyARegularFileIsOpenedForWriting) {
  // Without the fixture, `writeWholeFile` and `fillWholeFile` are called directly with the same
  // string as both target and path, so no admission takes part.
  TempDir dir;
  const std::string data = "page bytes";
  writeText(dir / "target.txt", "keep");
  struct Case {
    const char* name;
    std::function<std::string(const std::string& at)> make;  // puts it there; the path to write
    std::string refusal;  // after "failed to open file at path: <path>: "; empty: written
  } cases[] = {
      {"regular file", [](const std::string& at) { writeText(at, "old contents"); return at; }, ""},
      {"nothing yet", [](const std::string& at) { return at; }, ""},
      {"named pipe", [](const std::string& at) { EXPECT_EQ(::mkfifo(at.c_str(), 0600), 0); return at; },
       "it is a named pipe, not a regular file; nothing was written"},
      {"symbolic link", [&](const std::string& at) {
         fs::create_symlink(dir / "target.txt", at);
         return at;
       }, "it is a symbolic link, not a regular file; nothing was written"},
      {"folder", [](const std::string& at) { fs::create_directory(at); return at; },
       "Is a directory (os error 21)"},
      {"character device", [](const std::string&) { return std::string("/dev/null"); },
       "it is a character device, not a regular file; nothing was written"},
  };
  int n = 0;
  for (const Case& c : cases) {
    for (const bool staged : {false, true}) {
      // The counter gives every case, staged or not, a fresh name; the character device case
      // ignores it and always writes to /dev/null.
      const std::string path = c.make(dir / ("out" + std::to_string(++n)));
      bool asked = false, blocking = false;
      auto result = staged ? fillWholeFile(path, path,
                                           [&](int fd) -> Expected<int> {
                                             asked = true;
                                             // Records whether the descriptor handed to the filler
                                             // is in blocking mode.
                                             blocking = !(::fcntl(fd, F_GETFL) & O_NONBLOCK);
                                             return ::write(fd, data.data(), data.size()) ==
                                                            ssize_t(data.size()) ? 0 : errno;
                                           })
                           : writeWholeFile(path, path, bytesOf(data));
      const std::string what = std::string(c.name) + (staged ? ", staged" : "");
      if (c.refusal.empty()) {
        ASSERT_TRUE(result.ok()) << what << ": " << result.error();
        EXPECT_EQ(readAll(path), std::vector<uint8_t>(data.begin(), data.end())) << what;
        // The content process gets a descriptor in blocking mode, as for any file.
        EXPECT_EQ(staged, asked) << what;
        if (staged) EXPECT_TRUE(blocking) << what;
      } else {
        ASSERT_FALSE(result.ok()) << what;
        EXPECT_EQ(result.error(), "failed to open file at path: " + path + ": " + c.refusal) << what;
        EXPECT_FALSE(asked) << what;
      }
      // /dev/null is never removed; every other thing the case made is, so the next case starts
      // from nothing.
      if (path != "/dev/null") fs::remove_all(path);
    }
  }
  EXPECT_EQ(readAll(dir / "target.txt"), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));

  // A pipe with a reader attached: that reader gets nothing.
  const std::string pipe = dir / "read.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening the reader non-blocking keeps this open from waiting for a writer. A pipe with a
  // reader is the case where a write could actually hand the bytes over.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  auto toReader = writeWholeFile(pipe, pipe, bytesOf(data));
  ASSERT_FALSE(toReader.ok());
  EXPECT_EQ(toReader.error(), "failed to open file at path: " + pipe +
                                  ": it is a named pipe, not a regular file; nothing was written");
  char got[16];
  // The reader must find nothing: a read returns 0 or fails with EAGAIN, never data.
  EXPECT_LE(::read(reader, got, sizeof got), 0);
  ::close(reader);
}

TEST(PluginFs, ReadOnlyFolderGivesTheOpenError) {
  TempDir dir;
  // The test folder is made traversable by group and others, so the unprivileged child below can
  // still reach ro.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read |
                                  fs::perms::others_exec);
  fs::create_directory(dir.path() / "ro");
  const std::string path = dir / "ro/out.pdf";
  WritablePaths writable;
  // The path is admitted and checked while ro is still writable; only the later open meets the
  // read-only folder, and it fails with EACCES, number 13.
  ASSERT_TRUE(writable.admit(path));
  auto target = writable.check(path);
  ASSERT_TRUE(target.ok());
  fs::permissions(dir.path() / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                         fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
  const std::string expected =
      "failed to open file at path: " + path + ": Permission denied (os error 13)";
  // For an ordinary user, the write fails straight away with the expected error.
  if (::geteuid() != 0) {
    auto result = writeWholeFile(*target, path, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), expected);
    return;
  }
  // Root ignores folder permissions: try it as nobody in a child process.
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(pipeFds[0]);
    // The group is changed before the user, because after setuid the process can no longer change
    // its group. Exiting with 2 makes the parent's status check fail. `_exit` skips the test
    // framework's exit handlers in the child.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto result = writeWholeFile(*target, path, {});
    const std::string text = result.ok() ? "written" : result.error();
    (void)!::write(pipeFds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  char buffer[512];
  // The read loop ends at end of file once the child exits, which needs the parent's own write end
  // closed first, as the line above does.
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "could not become nobody";
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(fs::exists(path));
}

TEST_F(Plugins, StreamFormAndSeparateUpdateStepsAreUnsupported) {
  // These commands are registered but must answer "<command> is not supported" at the very start
  // of the error, without reaching any service.
  for (const char* cmd : {"plugin:fs|open", "plugin:fs|write", "plugin:updater|download",
                          "plugin:updater|install"}) {
    auto result = call(cmd, json::object());
    ASSERT_FALSE(result.ok()) << cmd;
    EXPECT_EQ(result.error().find(std::string(cmd) + " is not supported"), 0u) << result.error();
  }
  EXPECT_EQ(fake.total(), 0);
}

TEST_F(Plugins, OpenerOpensHttpAndHttpsOnly) {
  // Opening an https address passes the URL through unchanged and answers null.
  auto opened = call("plugin:opener|open_url", {{"url", "https://example.com/help"}});
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_TRUE(opened->is_null());
  EXPECT_EQ(fake.lastUrl, "https://example.com/help");

  fake.openCalls = 0;
  // Only http and https are opened; any other scheme is refused with the URL named in the error.
  auto mail = call("plugin:opener|open_url", {{"url", "mailto:x@example.com"}});
  ASSERT_FALSE(mail.ok());
  EXPECT_EQ(mail.error(), "Not allowed to open url mailto:x@example.com");
  // A "with" member other than null, a non-string url and a missing url are all refused before
  // openUrl runs.
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", "https://a.b"}, {"with", "firefox"}}).ok());
  EXPECT_FALSE(call("plugin:opener|open_url", {{"url", 5}}).ok());
  EXPECT_FALSE(call("plugin:opener|open_url", json::object()).ok());
  EXPECT_EQ(fake.openCalls, 0);

  // An error from the service is passed back unchanged.
  fake.openAnswer = Error{"no browser"};
  auto failed = call("plugin:opener|open_url", {{"url", "http://example.com"}, {"with", nullptr}});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no browser");
}

TEST_F(Plugins, OsPlatformAndFacts) {
  auto platform = call("plugin:os|platform");
  ASSERT_TRUE(platform.ok());
  // The answer is the plain string "linux", not an object.
  EXPECT_EQ(*platform, "linux");

  const OsFacts facts = detectOsFacts();
  const json j = osFactsJson(facts);
  EXPECT_EQ(j["eol"], "\n");
  EXPECT_EQ(j["os_type"], "linux");
  EXPECT_EQ(j["platform"], "linux");
  EXPECT_EQ(j["family"], "unix");
  EXPECT_EQ(j["exe_extension"], "");
  EXPECT_FALSE(j["version"].get<std::string>().empty());
  EXPECT_NE(j["version"], "Unknown");  // uname works here
#if defined(__x86_64__)
  EXPECT_EQ(j["arch"], "x86_64");
#endif
  // The facts object has exactly seven members. `archFromMachine` maps machine names such as i686
  // to x86 and armv7l to arm, and keeps x86_64 and aarch64 as they are.
  EXPECT_EQ(j.size(), 7u);
  EXPECT_EQ(archFromMachine("x86_64"), "x86_64");
  EXPECT_EQ(archFromMachine("i686"), "x86");
  EXPECT_EQ(archFromMachine("aarch64"), "aarch64");
  EXPECT_EQ(archFromMachine("armv7l"), "arm");
}

TEST_F(Plugins, ProcessRestartAndExit) {
  ASSERT_TRUE(call("plugin:process|restart").ok());
  EXPECT_EQ(fake.relaunchCalls, 1);

  // exit is granted to no one, so only a direct dispatch reaches it.
  auto exit = host.dispatch(InvokeMessage{"plugin:process|exit", kKey, {{"code", 3}}, {}});
  ASSERT_TRUE(exit.ok());
  EXPECT_EQ(fake.exitCodes, std::vector<int>{3});
  // The code must be a JSON integer in int's range: one past INT_MAX, one below INT_MIN and the
  // largest unsigned 64-bit value are refused, as are a string, a fraction and null.
  for (const json& code : {json("3"), json(1.5), json(nullptr), json(2147483648LL),
                           json(-2147483649LL), json(18446744073709551615ULL)})
    EXPECT_FALSE(host.dispatch({"plugin:process|exit", kKey, {{"code", code}}, {}}).ok())
        << code.dump();
  // A negative code within range is accepted and passed through as it is.
  EXPECT_TRUE(host.dispatch({"plugin:process|exit", kKey, {{"code", -1}}, {}}).ok());
  EXPECT_EQ(fake.exitCodes, (std::vector<int>{3, -1}));
}

TEST_F(Plugins, UpdaterCheckAndInstall) {
  // With no release available, check answers null.
  auto none = call("plugin:updater|check");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->is_null());

  ReleaseInfo release{"1.2.0", "2024-05-01T10:00:00Z", std::nullopt,
                      {{"version", "1.2.0"}}, std::string("native-1.2.0")};
  fake.checkAnswer = std::optional<ReleaseInfo>{release};
  auto found = call("plugin:updater|check");
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_EQ((*found)["currentVersion"], "1.0.0");
  EXPECT_EQ((*found)["version"], "1.2.0");
  EXPECT_EQ((*found)["date"], "2024-05-01T10:00:00Z");
  EXPECT_TRUE((*found)["body"].is_null());
  EXPECT_EQ((*found)["rawJson"], (json{{"version", "1.2.0"}}));
  // The rid is an unsigned number issued by the host. Only a rid it has issued is accepted by
  // download_and_install later.
  const json rid = (*found)["rid"];
  ASSERT_TRUE(rid.is_number_unsigned());

  // An unknown rid, a string, a negative number and a missing rid are all refused without calling
  // the installer.
  for (const json& payload : {json{{"rid", 999}}, json{{"rid", "1"}}, json{{"rid", -1}},
                              json::object()})
    EXPECT_FALSE(call("plugin:updater|download_and_install", payload).ok()) << payload.dump();
  EXPECT_EQ(fake.installCalls, 0);

  fake.installAnswer = Error{"signature does not verify"};
  // An extra onEvent member is accepted. An install error is passed back unchanged and must not
  // end the process.
  auto bad = call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "signature does not verify");
  EXPECT_TRUE(fake.exitCodes.empty());

  // A failed attempt does not block the next one; success ends the process with 0.
  fake.installAnswer = Done{};
  ASSERT_TRUE(call("plugin:updater|download_and_install", {{"rid", rid}, {"onEvent", 7}}).ok());
  EXPECT_EQ(fake.installedVersion, "native-1.2.0");
  // A successful install hands the release's native value to the installer and then ends the
  // process with code 0.
  EXPECT_EQ(fake.exitCodes, std::vector<int>{0});
  // The same rid is refused after a successful install.
  EXPECT_FALSE(call("plugin:updater|download_and_install", {{"rid", rid}}).ok());  // once only

  fake.checkAnswer = Error{"the endpoint cannot be reached"};
  auto unreachable = call("plugin:updater|check");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error(), "the endpoint cannot be reached");
}

TEST(PluginUpdater, TableKeepsTheNewestReleases) {
  UpdateTable table;
  uint32_t first = 0, last = 0;
  // Adding kKept + 5 releases pushes the first five out of the table.
  for (size_t i = 0; i < UpdateTable::kKept + 5; ++i) {
    last = table.add(ReleaseInfo{"1.0." + std::to_string(i), {}, {}, {}, {}});
    if (i == 0) first = last;
  }
  EXPECT_EQ(table.find(first), nullptr);
  ASSERT_NE(table.find(last), nullptr);
  EXPECT_EQ(table.find(last)->version, "1.0." + std::to_string(UpdateTable::kKept + 4));
  // Ids run consecutively: the kKept newest ids are found, and the one just before them is gone.
  EXPECT_NE(table.find(last - uint32_t(UpdateTable::kKept) + 1), nullptr);
  EXPECT_EQ(table.find(last - uint32_t(UpdateTable::kKept)), nullptr);
}

TEST(PluginDispatch, UnknownNamesMissingServicesAndThrowingServices) {
  // Every service not set here is absent, and openUrl throws, so each error path of dispatch can
  // be reached.
  Services services;
  services.openUrl = [](const std::string&) -> Expected<Done> { throw std::runtime_error("boom"); };
  PluginHost host(std::move(services), kKey);
  auto unknownPlugin = host.dispatch({"plugin:shell|open", kKey, json::object(), {}});
  ASSERT_FALSE(unknownPlugin.ok());
  // An unknown plugin is reported by its name alone; an unknown command of a known plugin is
  // reported by its full name.
  EXPECT_EQ(unknownPlugin.error(), "unknown plugin shell");
  auto unknownCommand = host.dispatch({"plugin:fs|read_file", kKey, json::object(), {}});
  ASSERT_FALSE(unknownCommand.ok());
  EXPECT_EQ(unknownCommand.error(), "unknown command plugin:fs|read_file");
  // A name without the "plugin:" prefix is refused.
  EXPECT_FALSE(host.dispatch({"fs|write_file", kKey, json::object(), {}}).ok());

  auto noDialog = host.dispatch({"plugin:dialog|save", kKey, {{"options", json::object()}}, {}});
  ASSERT_FALSE(noDialog.ok());
  // A missing service gives its own error rather than an exception.
  EXPECT_EQ(noDialog.error(), "the save dialog is not available");
  auto thrown = host.dispatch({"plugin:opener|open_url", kKey, {{"url", "https://a.b"}}, {}});
  ASSERT_FALSE(thrown.ok());
  // An exception thrown by a service becomes an error in the form "<command> failed: <what>".
  EXPECT_EQ(thrown.error(), "plugin:opener|open_url failed: boom");
  auto message = host.dispatch({"plugin:dialog|message", kKey, {{"message", "hi"}}, {}});
  // dialog|message is registered but refused even through `dispatch`.
  ASSERT_FALSE(message.ok());
}

}  // namespace
}  // namespace ferrodoc
