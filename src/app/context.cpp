/*
 * Fills the application context from fixed settings: the main window, the content security policy,
 * identity, bundle icons and updater endpoints, plus a default window icon and the package
 * information. Only the package version comes from the caller, and a version that does not parse
 * ends the build with an error instead of a context.
 */
#include "app/context.h"

#include "build_settings.h"
#include "default_icon.h"

namespace ferrodoc {

// Joins directives with "; " and sources with spaces, e.g. default-src 'self' and img-src 'self'
// data: give "default-src 'self'; img-src 'self' data:"; an empty list gives "".
std::string SecurityConfig::policyText() const {
  std::string text;
  for (const auto& d : csp) {
    if (!text.empty()) text += "; ";
    text += d.name;
    for (const auto& s : d.sources) text += " " + s;
  }
  return text;
}

namespace {

WindowConfig mainWindow() {
  WindowConfig w;
  w.label = "main";
  w.url = "index.html";
  w.title = "Ferrodoc \u00b7 A Halvenor product";
  w.width = 1180;
  w.height = 860;
  w.minWidth = 360;
  w.minHeight = 560;
  // Drops are the page's business: the shell hands dropped files to the page's own drop zone.
  w.dragDropEnabled = false;
#ifdef FERRODOC_TEST_BUILD
  // Developer tools are on only in test builds.
  w.devtools = true;
#endif
  return w;
}

SecurityConfig security() {
  SecurityConfig s;
  s.csp = {
      {"default-src", {"'self'"}},
      {"script-src", {"'self'"}},
      {"style-src", {"'self'", "'unsafe-inline'"}},
      {"img-src", {"'self'", "data:", "blob:"}},
      {"font-src", {"'self'", "data:"}},
      {"worker-src", {"'self'", "blob:"}},
      // The message channel is the web view's own script-message route, not a fetch origin.
      {"connect-src", {"'self'"}},
  };
  s.unmodifiableDirectives = {"style-src"};
  return s;
}

}  // namespace

Expected<ApplicationContext> buildApplicationContext(const EmbeddedAssetTable& assets,
                                                     const ContextOptions& options) {
  ApplicationContext ctx;
  Config& c = ctx.config;
  c.identity = {"Ferrodoc", "1.0.0", "com.halvenor.ferrodoc"};
  c.windows = {mainWindow()};
  c.security = security();
  c.withGlobalPageApi = true;
  c.frontendDist = "../web";
  c.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                    "icons/icon.icns", "icons/icon.ico"};
  c.updater.endpoints = {build::kUpdateEndpoint};
  c.updater.pubkey = build::kUpdatePublicKey;
  c.updater.windowsInstallMode = "passive";

  // The icon is used only when it has a width and its array holds exactly width × height × 4 RGBA
  // bytes (32×32 needs 4,096); the product is widened to size_t first.
  if (kDefaultIconWidth > 0 && sizeof(kDefaultIconRgba) == size_t{kDefaultIconWidth} * kDefaultIconHeight * 4)
    ctx.defaultWindowIcon = WindowIcon{
        std::vector<uint8_t>(std::begin(kDefaultIconRgba), std::end(kDefaultIconRgba)),
        kDefaultIconWidth, kDefaultIconHeight};

  auto version = parseSemVer(options.packageVersion);
  if (!version)
    return Error{"the package version \"" + options.packageVersion +
                 "\" is not a valid semantic version"};
  ctx.package = {"Ferrodoc", *version, build::kMakerName,
                 "Ferrodoc: every PDF tool, on your own device", "ferrodoc"};

  // Only a pointer is kept: the asset table must outlive the context.
  ctx.assets = &assets;
  ctx.pattern = "brownfield";
  return ctx;
}

}  // namespace ferrodoc
