/*
 * Parses semantic-version text into SemVer and orders two versions by precedence. parseSemVer
 * takes the text apart from the right: build metadata after the first '+', then the pre-release
 * after the first '-', then exactly three dot-separated numbers. compareSemVer uses only the
 * numbers and the pre-release identifiers.
 */
#include "util/semver.h"

#include <charconv>

namespace ferrodoc {

namespace {

bool isNumeric(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isIdentifierChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

std::optional<unsigned long long> parseNumber(std::string_view s) {
  // "01" is refused, and from_chars fails on values beyond unsigned long long. Either way the
  // whole version is rejected.
  if (!isNumeric(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Splits at '.', requiring every identifier to be non-empty and of the allowed characters.
std::optional<std::vector<std::string>> splitIdentifiers(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    size_t dot = s.find('.', start);
    std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (part.empty()) return std::nullopt;
    for (char c : part)
      if (!isIdentifierChar(c)) return std::nullopt;
    parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

}  // namespace

std::optional<SemVer> parseSemVer(std::string_view text) {
  SemVer v;
  // '+' is split off first because build identifiers may contain '-'. The build text is checked,
  // then stored whole.
  size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    auto build = splitIdentifiers(text.substr(plus + 1));
    if (!build) return std::nullopt;
    v.build = std::string(text.substr(plus + 1));
    text = text.substr(0, plus);
  }
  size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    auto pre = splitIdentifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const auto& id : *pre)
      if (isNumeric(id) && id.size() > 1 && id[0] == '0') return std::nullopt;
    v.preRelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  unsigned long long* fields[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto n = parseNumber(text.substr(0, dot));
    if (!n) return std::nullopt;
    *fields[i] = *n;
    text = i < 2 ? text.substr(dot + 1) : std::string_view{};
  }
  return v;
}

std::strong_ordering compareSemVer(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // When either side lacks a pre-release, the one without it is greater. For 1.0.0 against
  // 1.0.0-rc, true <=> false gives greater; both empty gives equal.
  if (a.preRelease.empty() || b.preRelease.empty())
    return a.preRelease.empty() <=> b.preRelease.empty();
  size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (size_t i = 0; i < n; ++i) {
    const std::string& x = a.preRelease[i];
    const std::string& y = b.preRelease[i];
    bool xn = isNumeric(x), yn = isNumeric(y);
    if (xn && yn) {
      // numeric identifiers have no leading zeros, so length orders them first
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x <=> y; c != 0) return c;
    } else if (xn != yn) {
      // A numeric identifier ranks below an alphanumeric one.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x <=> y; c != 0) {
      return c;
    }
  }
  // With all shared identifiers equal, the longer list is greater: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.preRelease.size() <=> b.preRelease.size();
}

std::string SemVer::toString() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < preRelease.size(); ++i) s += (i == 0 ? "-" : ".") + preRelease[i];
  if (!build.empty()) s += "+" + build;
  return s;
}

}  // namespace ferrodoc
