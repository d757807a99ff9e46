#pragma once
// Semantic versions (semver.org 2.0): parsing and precedence.
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ferrodoc {

struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers
  std::string build;                    // ignored by precedence

  std::string toString() const;
};

// Nothing when `text` is not a valid semantic version (no leading "v", no leading zeros).
std::optional<SemVer> parseSemVer(std::string_view text);

// Precedence: build metadata ignored, a pre-release below its release.
std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b);

}  // namespace ferrodoc
