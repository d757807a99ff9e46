/*
 * Checks that buildApplicationContext, given the embedded asset table, yields a context whose
 * config, package metadata and default window icon match the bundled settings. It also checks that
 * an invalid version override makes the build fail. Each test builds its own context from the same
 * table.
 */
#include <gtest/gtest.h>

#include "app/context.h"

namespace ferrodoc {
namespace {

const EmbeddedAssetTable& table() { return embeddedAssetTable(); }

TEST(ApplicationContext, HoldsTheConfiguredValues) {
  auto ctx = buildApplicationContext(table());
  ASSERT_TRUE(ctx.ok()) << ctx.error();
  const Config& c = ctx->config;
  EXPECT_EQ(c.identity.productName, "Ferrodoc");
  EXPECT_EQ(c.identity.identifier, "com.halvenor.ferrodoc");
  ASSERT_EQ(c.windows.size(), 1u);
  const WindowConfig& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Ferrodoc \xC2\xB7 A Halvenor product");
  EXPECT_EQ(w.width, 1180);
  EXPECT_EQ(w.height, 860);
  EXPECT_EQ(w.minWidth, 360);
  EXPECT_EQ(w.minHeight, 560);
  EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.visible);
  EXPECT_FALSE(w.dragDropEnabled || w.zoomHotkeysEnabled || w.incognito || w.maximized);
  EXPECT_EQ(ctx->package.version.toString(), "1.0.0");
  EXPECT_EQ(ctx->package.description, "Ferrodoc: every PDF tool, on your own device");
  EXPECT_EQ(ctx->pattern, "brownfield");
  // The context holds the address of the table it was given, compared here by identity.
  EXPECT_EQ(ctx->assets, &table());
  EXPECT_EQ(c.updater.endpoints.size(), 1u);
  EXPECT_TRUE(c.updater.endpoints[0].starts_with("https://"));
  EXPECT_TRUE(c.updater.endpoints[0].ends_with("/ferrodoc/updater.json"));
  EXPECT_EQ(c.bundle.icons.front(), "icons/32x32.png");
}

TEST(ApplicationContext, PolicyHasSevenDirectivesInOrder) {
  auto ctx = buildApplicationContext(table());
  ASSERT_TRUE(ctx.ok());
  // policyText joins the directives with "; " in their stored order.
  EXPECT_EQ(ctx->config.security.policyText(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: blob:; font-src 'self' data:; worker-src 'self' blob:; "
            "connect-src 'self'");
  EXPECT_EQ(ctx->config.security.unmodifiableDirectives, std::vector<std::string>{"style-src"});
}

TEST(ApplicationContext, DefaultIconIsRgbaPixels) {
  auto ctx = buildApplicationContext(table());
  ASSERT_TRUE(ctx.ok());
  ASSERT_TRUE(ctx->defaultWindowIcon.has_value());
  const WindowIcon& icon = *ctx->defaultWindowIcon;
  EXPECT_GT(icon.width, 0u);
  // Four bytes per pixel, rows laid out one after another, so the buffer is width*height*4 bytes
  // long.
  EXPECT_EQ(icon.rgba.size(), size_t{icon.width} * icon.height * 4);
  // A corner of the rounded brand tile is transparent, its middle opaque.
  EXPECT_EQ(icon.rgba[3], 0);
  // Alpha of the centre pixel: for a 32x32 icon, (16*32+16)*4 = 2112, and 2112+3 selects its alpha
  // byte.
  size_t mid = (size_t{icon.height} / 2 * icon.width + icon.width / 2) * 4;
  EXPECT_EQ(icon.rgba[mid + 3], 255);
}

TEST(ApplicationContext, InvalidPackageVersionFails) {
  // ContextOptions overrides the package version; "1.0" lacks the patch number a semantic version
  // needs, so the build fails.
  auto ctx = buildApplicationContext(table(), ContextOptions{"1.0"});
  ASSERT_FALSE(ctx.ok());
  EXPECT_NE(ctx.error().find("not a valid semantic version"), std::string::npos);
}

}  // namespace
}  // namespace ferrodoc
