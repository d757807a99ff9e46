#pragma once
// The release manifest that the update endpoint serves, and the version order the check uses.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/expected.h"
#include "util/semver.h"

namespace ferrodoc::update {

struct Release {
  SemVer version;
  std::string notes;    // empty when absent
  std::string pubDate;  // RFC 3339 text as served, empty when absent
  std::string url;
  std::string signature;  // Base64 of the .minisig file text
  std::string rawJson;    // the manifest text exactly as received
};

// Platform names looked up in `platforms`, first present wins.
inline constexpr std::string_view kLinuxPlatformKeys[] = {"linux-x86_64-deb", "linux-x86_64"};
inline constexpr std::string_view kWindowsPlatformKeys[] = {"windows-x86_64-nsis", "windows-x86_64"};

// Reads the manifest: `version` (a semantic version, no leading "v"), optional `notes` and
// `pub_date` (checked as an RFC 3339 date-time), and either a `platforms` object or top-level
// `url` + `signature`. Null counts as absent.
Expected<Release> parseReleaseManifest(std::string_view jsonText,
                                       std::span<const std::string_view> platformKeys);

// The check: reads the manifest as above but compares its version with the running one before
// it picks the platform entry. Nothing (no update) when the release is not newer, whatever
// entries it has; an error when it is newer but cannot be installed here.
Expected<std::optional<Release>> readUpdateManifest(std::string_view jsonText,
                                                    std::span<const std::string_view> platformKeys,
                                                    const SemVer& running);

// An update is offered only for a strictly greater version; a pre-release is below its release.
bool isNewer(const SemVer& candidate, const SemVer& running);

// RFC 3339 date-time ("2024-05-01T12:00:00Z", optional fraction, "Z" or "+hh:mm"), with
// calendar ranges checked.
bool isRfc3339DateTime(std::string_view text);

}  // namespace ferrodoc::update
