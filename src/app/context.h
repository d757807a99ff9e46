#pragma once
// The application context: every native setting, fixed at build time, made anew at each start
// on the context thread and read-only afterwards.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/asset_table.h"
#include "util/expected.h"
#include "util/semver.h"

namespace ferrodoc {

struct Identity {
  std::string productName;
  std::string version;
  std::string identifier;
};

struct WindowConfig {
  std::string label;
  bool create = true;
  std::string url;
  std::string title;
  int width = 800, height = 600;
  int minWidth = 0, minHeight = 0;  // 0: no minimum
  bool resizable = true, maximizable = true, minimizable = true, closable = true;
  bool fullscreen = false, maximized = false;
  bool visible = true, focus = true, decorations = true;
  bool dragDropEnabled = true;
  bool useHttpsScheme = false;
  bool incognito = false;
  bool zoomHotkeysEnabled = false;
  bool javascriptDisabled = false;
  bool devtools = false;
};

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

struct SecurityConfig {
  std::vector<PolicyDirective> csp;
  std::vector<std::string> unmodifiableDirectives;  // never extended by the shell
  bool freezePrototype = false;
  bool assetProtocol = false;

  std::string policyText() const;  // "name src src; name src"
};

struct UpdaterConfig {
  std::vector<std::string> endpoints;
  std::string pubkey;
  std::string windowsInstallMode;
};

struct BundleConfig {
  std::vector<std::string> icons;
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  SecurityConfig security;
  bool withGlobalPageApi = false;
  std::string frontendDist;
  BundleConfig bundle;
  UpdaterConfig updater;
};

struct WindowIcon {
  std::vector<uint8_t> rgba;  // rows top to bottom
  uint32_t width = 0, height = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crateName;
};

struct ApplicationContext {
  Config config;
  const EmbeddedAssetTable* assets = nullptr;
  std::optional<WindowIcon> defaultWindowIcon;
  PackageInfo package;
  std::string pattern;
};

struct ContextOptions {
  // The version text the package information is parsed from; a test build can break it on purpose.
  std::string packageVersion = "1.0.0";
};

Expected<ApplicationContext> buildApplicationContext(const EmbeddedAssetTable& assets,
                                                     const ContextOptions& options = {});

}  // namespace ferrodoc
