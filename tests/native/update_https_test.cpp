// Fetching, the update check and the verified installation, end to end against a loopback
// HTTPS server with a certificate made for the test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "update/fetch.h"
#include "update/installer.h"
#include "update/updater.h"
#include "update_fixtures/support.h"

namespace ferrodoc::update {
namespace {

using namespace testing;

// Turns a fetched byte vector back into a std::string so it can be compared with the served body,
// embedded NUL and 0xff bytes included.
std::string text(const std::vector<uint8_t>& body) { return {body.begin(), body.end()}; }

// Keeps one loopback HTTPS server and its temporary directory for the whole suite, and for
// UpdaterFlow, which inherits it; each test registers its paths on the server with serve,
// serveUnsized or redirect before fetching them.
class HttpsFetch : public ::testing::Test {
 protected:
  // Runs once per suite rather than once per test, so the server and its certificate outlive every
  // test; the two raw pointers are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    server_ = new LoopbackHttps(dir_->path);
  }
  static void TearDownTestSuite() {
    // The server is deleted before the directory it was built in, the reverse of the order of
    // creation.
    delete server_;
    delete dir_;
  }
  // Gives options that trust the test server's certificate authority; tests that do not check the
  // size limit keep the default cap of 0. The 20-second total timeout makes a hung connection fail
  // the test instead of stalling it.
  FetchOptions options(size_t maxBytes = 0) const {
    FetchOptions o;
    o.caFile = server_->caFile();
    o.maxBytes = maxBytes;
    o.totalTimeoutSeconds = 20;
    return o;
  }
  static inline TempDir* dir_;
  static inline LoopbackHttps* server_;
};

TEST_F(HttpsFetch, ReturnsTheBodyOfA200Answer) {
  // The length 13 is passed explicitly because the literal holds a NUL; built from the literal
  // alone, the string would stop after "binary".
  std::string body("binary\0bytes\xff", 13);
  server_->serve("plain", body);
  auto r = httpsGet(server_->url("plain"), options());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(text(*r), body);

  // A second path answers with a redirect to the first, so the fetch must follow it and return the
  // same bytes.
  server_->redirect("moved", server_->url("plain"));
  auto moved = httpsGet(server_->url("moved"), options());
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(text(*moved), body);
}

// Each case must fail with a message containing its fragment: status codes, the size cap, the
// scheme check both before and after a redirect, a redirect that never ends, a closed port and an
// untrusted certificate.
TEST_F(HttpsFetch, FailuresAreErrors) {
  server_->serve("gone", "not here", 404);
  server_->serve("broken", "oops", 500);
  // "big" is one byte over the 2048 cap used below and "exact" is exactly at it, so 2049 bytes
  // fail and 2048 pass: the cap is inclusive.
  server_->serve("big", std::string(2049, 'x'));
  server_->serve("exact", std::string(2048, 'x'));
  server_->redirect("to-http", "http://127.0.0.1:" + std::to_string(closedLoopbackPort()) + "/x");
  // The path redirects to itself, so following it never ends and the fetch has to give up with a
  // download failure.
  server_->redirect("loop", server_->url("loop"));
  // Nothing listens on this port, so both the http and https cases built from it fail before any
  // HTTP exchange.
  int closed = closedLoopbackPort();
  struct Case {
    const char* name;
    std::string url;
    FetchOptions options;
    std::string error;  // a part of the message
  } cases[] = {
      {"404", server_->url("gone"), options(), "HTTP status 404"},
      {"500", server_->url("broken"), options(), "HTTP status 500"},
      {"over the cap", server_->url("big"), options(2048), "larger than 2048 bytes"},
      {"plain http", "http://127.0.0.1:" + std::to_string(closed) + "/x", options(),
       "only https addresses are allowed: http://"},
      {"other scheme", "file:///etc/passwd", options(), "only https addresses are allowed"},
      {"no address", "updater.json", options(), "not a valid address"},
      {"redirect to http", server_->url("to-http"), options(), "only https addresses are allowed"},
      {"redirect loop", server_->url("loop"), options(), "could not download"},
      {"nothing listening", "https://127.0.0.1:" + std::to_string(closed) + "/x", options(),
       "could not download"},
      {"certificate not trusted", server_->url("exact"), FetchOptions{}, "could not download"},
  };
  // The "certificate not trusted" case uses FetchOptions{} with no caFile, so the server's test
  // certificate is refused; ASSERT_FALSE stops the test at the first case that unexpectedly
  // succeeds and names it.
  for (const auto& c : cases) {
    auto r = httpsGet(c.url, c.options);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
  }
  // Fetched after the failures with the cap set to the body size, so the inclusive end of the
  // limit is checked too.
  auto exact = httpsGet(server_->url("exact"), options(2048));
  ASSERT_TRUE(exact) << exact.error();
  EXPECT_EQ(exact->size(), 2048u);
}

TEST_F(HttpsFetch, DownloadsIntoAPrivateFileNamedAfterTheAddress) {
  TempDir into;
  // Byte i is i*7 cut to a char; since 7 is odd, every value from 0 to 255 appears and the pattern
  // shifts from block to block (i = 37 gives 259, stored as 3), so a short, padded or reordered
  // write would not compare equal.
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
  server_->serve("ferrodoc_1.0.1_amd64.deb", body);
  // The file is named after the last path segment of the address and placed directly in the given
  // folder.
  auto path = downloadToFile(server_->url("ferrodoc_1.0.1_amd64.deb"), into.path, options());
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, (into.path / "ferrodoc_1.0.1_amd64.deb").string());
  EXPECT_EQ(readText(*path), body);
  // Only the owner may read or write the downloaded file, so the permission bits must be exactly
  // 0600.
  struct stat st;
  ASSERT_EQ(stat(path->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The file is never reused, and a failed download leaves nothing behind.
  EXPECT_FALSE(downloadToFile(server_->url("ferrodoc_1.0.1_amd64.deb"), into.path, options()));
  // A 404 with an empty body must not create an empty file named after the address.
  server_->serve("missing.deb", "", 404);
  EXPECT_FALSE(downloadToFile(server_->url("missing.deb"), into.path, options()));
  EXPECT_FALSE(fs::exists(into.path / "missing.deb"));
}

// Query and fragment are dropped, percent escapes decoded, only the part after the last "/" kept
// and a space turned into "_"; "update" is the name when nothing usable is left, and it becomes
// the stem of a name that would start with a dot.
TEST(UpdateFileName, KeepsTheExtensionAndNothingUnsafe) {
  struct Case {
    const char* url;
    const char* name;
  } cases[] = {
      {"https://h/ferrodoc/ferrodoc_1.0.1_amd64.deb", "ferrodoc_1.0.1_amd64.deb"},
      {"https://h/a/Ferrodoc.AppImage?token=1#x", "Ferrodoc.AppImage"},
      {"https://h/a/%2e%2e%2fevil.deb", "evil.deb"},  // decoded, then cut at the last "/"
      {"https://h/a/b%00c.deb", "update"},  // a NUL does not decode: the plain name
      {"https://h/a/my%20setup.run", "my_setup.run"},
      {"https://h/", "update"},
      {"https://h", "update"},
      {"https://h/.hidden", "update.hidden"},
  };
  // The address is printed with each failure so the broken case is visible.
  for (const auto& c : cases) EXPECT_EQ(downloadFileName(c.url), c.name) << c.url;
}

// Only a name ending in ".deb" goes through pkexec and apt-get with the path as the last argument;
// any other file, even one with ".deb" before its last extension, is run itself with "--passive".
TEST(UpdateInstaller, CommandLines) {
  EXPECT_EQ(installerCommand("/tmp/d/ferrodoc_1.0.1_amd64.deb"),
            (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/apt-get", "install", "-y",
                                      "/tmp/d/ferrodoc_1.0.1_amd64.deb"}));
  EXPECT_EQ(installerCommand("/tmp/d/Ferrodoc.AppImage"),
            (std::vector<std::string>{"/tmp/d/Ferrodoc.AppImage", "--passive"}));
  EXPECT_EQ(installerCommand("/tmp/d/x.deb.sh"),
            (std::vector<std::string>{"/tmp/d/x.deb.sh", "--passive"}));
}

// A stand-in installer: records its arguments, its session and whether stdin is a terminal.
fs::path writeRecordingInstaller(const fs::path& dir, const std::string& name) {
  // $0 is the script's path, so the record lands beside the script; it is written to a ".tmp" file
  // and then moved, so whoever sees "<script>.ran" sees it whole, the arguments one per line
  // followed by the session id.
  fs::path script = dir / name;
  writeText(script,
            "#!/bin/sh\n"
            "{ printf '%s\\n' \"$@\"; ps -o sid= -p $$ | tr -d ' '; } > \"$0.ran.tmp\"\n"
            "mv \"$0.ran.tmp\" \"$0.ran\"\n");
  return script;
}

TEST(UpdateInstaller, StartsTheInstallerDetachedWithItsPassiveSwitch) {
  TempDir dir;
  fs::path script = writeRecordingInstaller(dir.path, "setup.run");
  // The script is left readable and writable but not executable, and launchInstaller must still
  // start it.
  fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
  auto launched = launchInstaller(script);
  ASSERT_TRUE(launched) << launched.error();
  // getsid returning the child's own pid means it leads a new session, apart from the test's own
  // session.
  EXPECT_EQ(getsid(launched->pid), launched->pid);  // leads its own session
  // Waiting for the exit comes first because the record is only in place once the script has
  // finished.
  EXPECT_EQ(waitExit(launched->pid), 0);
  // The one argument "--passive" is followed by the session id, which equals the pid because the
  // child leads its session.
  EXPECT_EQ(readText(script.string() + ".ran"),
            "--passive\n" + std::to_string(launched->pid) + "\n");

  // A missing file and a relative path are both refused.
  EXPECT_FALSE(launchInstaller(dir.path / "absent.run"));
  EXPECT_FALSE(launchInstaller("relative/setup.run"));
}

// Each test gets a fresh work folder, its own signing key, an empty downloads folder and the
// recording script, whose exact bytes are served, so a signature over installer_ matches the
// download.
class UpdaterFlow : public HttpsFetch {
 protected:
  void SetUp() override {
    work_ = std::make_unique<TempDir>();
    key_ = std::make_unique<MinisignKey>(work_->path, "release");
    downloads_ = work_->path / "downloads";
    fs::create_directories(downloads_);
    installer_ = writeRecordingInstaller(work_->path, "ferrodoc-setup.run");
    server_->serve("ferrodoc-setup.run", readText(installer_));
  }

  // An empty pubkey means the fixture key, so this helper cannot pass an empty key through. The
  // launcher lambda records the path and the file's bytes and reports pid 0 instead of running
  // anything, letting the tests see exactly what would have started.
  Updater updater(const std::string& endpoint, std::string pubkey = "") {
    UpdaterConfig config{{endpoint}, pubkey.empty() ? key_->publicKeyBase64 : pubkey, "passive"};
    UpdaterOptions options;
    options.caFile = server_->caFile();
    options.downloadParent = downloads_;
    // maxDownload_ is read each time an updater is built, so a test can change it between calls.
    options.maxDownloadBytes = maxDownload_;
    options.installerLauncher = [this](const std::string& path) -> Expected<Launched> {
      started_.push_back(path);
      // The bytes are read while the launcher runs, while the downloaded file is still there.
      startedBytes_ = readText(path);
      return Launched{0};
    };
    return Updater(config, parseSemVer("1.0.0").value(), options);
  }

  // The values are pasted into the JSON unescaped, so they must hold no quote or backslash.
  std::string manifest(const std::string& version, const std::string& url,
                       const std::string& signature) {
    return R"({"version":")" + version + R"(","notes":"n","pub_date":"2025-01-02T03:04:05Z",)"
           R"("platforms":{"linux-x86_64":{"url":")" + url + R"(","signature":")" + signature +
           R"("}}})";
  }

  // Used after each failing case to show that no partial download or per-download folder was left.
  bool downloadsEmpty() const { return fs::is_empty(downloads_); }

  std::unique_ptr<TempDir> work_;
  std::unique_ptr<MinisignKey> key_;
  fs::path downloads_, installer_;
  std::vector<std::string> started_;
  std::string startedBytes_;
  size_t maxDownload_ = kDefaultMaxDownloadBytes;
};

// The running version is 1.0.0; "1.0.1-rc.1" is offered because a pre-release of a higher version
// still ranks above 1.0.0.
TEST_F(UpdaterFlow, CheckOffersOnlyANewerRelease) {
  std::string sig = key_->sign(installer_);
  struct Case {
    const char* version;
    bool offered;
  } cases[] = {{"1.0.0", false}, {"0.9.0", false}, {"1.0.1", true}, {"1.0.1-rc.1", true}};
  for (const auto& c : cases) {
    server_->serve("updater.json", manifest(c.version, server_->url("ferrodoc-setup.run"), sig));
    // A new Updater per case, so nothing carries over between manifests; check gives an error, an
    // empty optional when nothing newer exists, or the offered Release.
    auto r = updater(server_->url("updater.json")).check();
    ASSERT_TRUE(r) << c.version << ": " << r.error();
    EXPECT_EQ(r->has_value(), c.offered) << c.version;
    if (c.offered) {
      EXPECT_EQ((*r)->version.toString(), c.version);
      EXPECT_EQ((*r)->url, server_->url("ferrodoc-setup.run"));
      EXPECT_EQ((*r)->pubDate, "2025-01-02T03:04:05Z");
    }
  }
}

TEST_F(UpdaterFlow, CheckFailuresAreErrors) {
  // html.json answers 200 with a body that is not JSON, nourl.json is valid JSON without a url,
  // and down.json answers 503.
  server_->serve("html.json", "<html>503</html>");
  server_->serve("nourl.json", R"({"version":"1.0.1","signature":"s"})");
  server_->serve("down.json", "", 503);
  int closed = closedLoopbackPort();
  struct Case {
    std::string endpoint, error;
  } cases[] = {
      {server_->url("html.json"), "the updater response is not valid JSON"},
      {server_->url("nourl.json"), "the `url` field was not set on the updater response"},
      {server_->url("down.json"), "HTTP status 503"},
      {"http://127.0.0.1:" + std::to_string(closed) + "/updater.json", "only https addresses"},
      {"https://127.0.0.1:" + std::to_string(closed) + "/updater.json", "could not download"},
  };
  for (const auto& c : cases) {
    auto r = updater(c.endpoint).check();
    ASSERT_FALSE(r) << c.endpoint;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << r.error();
  }
  // A default config has no endpoint and no key, and check must report an error rather than "no
  // update".
  EXPECT_FALSE(Updater(UpdaterConfig{}, parseSemVer("1.0.0").value()).check());
}

TEST_F(UpdaterFlow, AVerifiedDownloadIsStartedAndNothingElse) {
  std::string good = key_->sign(installer_);
  server_->serve("updater.json", manifest("1.0.1", server_->url("ferrodoc-setup.run"), good));
  auto release = updater(server_->url("updater.json")).check();
  ASSERT_TRUE(release && release->has_value()) << (release ? "no update" : release.error());
  // The "unused" endpoint is never fetched: downloadAndInstall works from the Release it is given.
  auto done = updater("unused").downloadAndInstall(**release);
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(fs::path(started_[0]).filename(), "ferrodoc-setup.run");
  EXPECT_EQ(startedBytes_, readText(installer_));
  struct stat st;
  // The started file lies in a folder created under downloads_ for this download, and that folder
  // has mode 0700.
  ASSERT_EQ(stat(fs::path(started_[0]).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);  // the download folder is private
  started_.clear();
  fs::remove_all(downloads_);  // a started installer keeps its file; clear it for the cases below
  fs::create_directories(downloads_);

  MinisignKey other(work_->path, "other");
  // The served body is the signed script plus one more line, so its bytes no longer match the good
  // signature.
  server_->serve("tampered.run", readText(installer_) + "rm -rf \"$HOME\"\n");
  server_->serve("gone.run", "", 404);
  // with() copies the verified release and changes only its url and signature, so each case
  // differs in one respect from a release that succeeds.
  Release base = **release;
  auto with = [&](std::string url, std::string signature) {
    Release r = base;
    r.url = std::move(url);
    r.signature = std::move(signature);
    return r;
  };
  int closed = closedLoopbackPort();
  struct Case {
    const char* name;
    Release release;
    std::string pubkey, error;
  } cases[] = {
      {"altered download", with(server_->url("tampered.run"), good), "",
       "does not match its signature"},
      {"signed with another key", with(server_->url("ferrodoc-setup.run"),
                                       other.sign(installer_)), "", "signed with another key"},
      {"configured key is another", base, other.publicKeyBase64, "signed with another key"},
      {"configured key invalid", base, "bm90IGEga2V5", "not a minisign public-key file"},
      {"signature garbage", with(server_->url("ferrodoc-setup.run"), "%%%"), "", "not valid Base64"},
      {"download over http", with("http://127.0.0.1:" + std::to_string(closed) + "/x.run", good),
       "", "only https addresses"},
      {"download missing", with(server_->url("gone.run"), good), "", "HTTP status 404"},
      {"nothing listening",
       with("https://127.0.0.1:" + std::to_string(closed) + "/ferrodoc-setup.run", good), "",
       "could not download"},
  };
  // Every failure must leave the launcher uncalled and the downloads folder empty, so a download
  // that fails its checks is removed before the error returns.
  for (const auto& c : cases) {
    auto r = updater("unused", c.pubkey).downloadAndInstall(c.release);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    EXPECT_TRUE(started_.empty()) << c.name;
    EXPECT_TRUE(downloadsEmpty()) << c.name;
  }

  // An empty configured key stops before anything is fetched.
  UpdaterOptions options;
  // Built by hand because the updater() helper would replace an empty key with the fixture's key.
  options.caFile = server_->caFile();
  options.downloadParent = downloads_;
  bool called = false;
  options.installerLauncher = [&](const std::string&) -> Expected<Launched> {
    called = true;
    return Launched{};
  };
  Updater noKey(UpdaterConfig{{"unused"}, "", "passive"}, parseSemVer("1.0.0").value(), options);
  auto r = noKey.downloadAndInstall(base);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "no public key is configured for updates");
  // The missing key is reported before any fetch, so the launcher is never reached.
  EXPECT_FALSE(called);
}

// A server that sends more than the cap is cut off there, whether or not it said how much it
// would send; the partial file goes and nothing starts. Up to the cap, the download is whole.
TEST_F(UpdaterFlow, ADownloadOverTheCapStopsThereAndLeavesNothing) {
  // The body is the script, then "exit 0", then '#' up to 300000 bytes; the padding is one shell
  // comment line after the exit, so the script behaves the same.
  std::string body = readText(installer_) + "exit 0\n";
  body.resize(300000, '#');
  const fs::path file = work_->path / "large-setup.run";
  writeText(file, body);
  // It is signed from a file copy because sign takes a path.
  const std::string signature = key_->sign(file);
  server_->serve("sized-setup.run", body);
  server_->serveUnsized("unsized-setup.run", body);
  // The manifest names the sized file, but each pass below overwrites release.url; the check only
  // supplies a verified Release to change.
  server_->serve("updater.json", manifest("1.0.1", server_->url("sized-setup.run"), signature));
  auto checked = updater(server_->url("updater.json")).check();
  ASSERT_TRUE(checked && checked->has_value());
  for (const char* name : {"sized-setup.run", "unsized-setup.run"}) {
    Release release = **checked;
    release.url = server_->url(name);
    // 200000 is below the 300000-byte body, so the fetch stops at the cap; the second attempt sets
    // the cap to the body size exactly and must succeed.
    maxDownload_ = 200000;
    auto over = updater("unused").downloadAndInstall(release);
    ASSERT_FALSE(over) << name;
    // The message names the address and the cap in full.
    EXPECT_EQ(over.error(), "the answer from " + release.url + " is larger than 200000 bytes");
    EXPECT_TRUE(started_.empty()) << name;
    EXPECT_TRUE(downloadsEmpty()) << name;

    maxDownload_ = body.size();
    auto exact = updater("unused").downloadAndInstall(release);
    ASSERT_TRUE(exact) << name << ": " << exact.error();
    EXPECT_EQ(startedBytes_, body) << name;
    started_.clear();
    // A started installer keeps its file, so the folder is emptied before the next pass.
    fs::remove_all(downloads_);
    fs::create_directories(downloads_);
  }
}

// No installerLauncher is set, so the script is really started and writes its record beside the
// downloaded file.
TEST_F(UpdaterFlow, TheRealLauncherRunsTheVerifiedInstallerPassively) {
  server_->serve("updater.json",
                 manifest("1.1.0", server_->url("ferrodoc-setup.run"), key_->sign(installer_)));
  UpdaterOptions options;
  options.caFile = server_->caFile();
  options.downloadParent = downloads_;  // default launcher: launchInstaller
  Updater real(UpdaterConfig{{server_->url("updater.json")}, key_->publicKeyBase64, "passive"},
               parseSemVer("1.0.0").value(), options);
  auto release = real.check();
  ASSERT_TRUE(release && release->has_value());
  auto launched = real.downloadAndInstall(**release);
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(waitExit(launched->pid), 0);
  // downloads_ was empty in SetUp, so its first entry is the one folder this download created.
  auto ran = fs::directory_iterator(downloads_)->path() / "ferrodoc-setup.run.ran";
  EXPECT_EQ(readText(ran), "--passive\n" + std::to_string(launched->pid) + "\n");
}

}  // namespace
}  // namespace ferrodoc::update
