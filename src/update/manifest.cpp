/*
 * Parses the updater's JSON release manifest into a Release. parseObject reads the text, readHead
 * checks version, notes and pub_date, and pickDownload chooses this platform's url and signature.
 * parseReleaseManifest runs all three steps in that order. readUpdateManifest compares the version
 * with the running one before looking for a download. Field errors name the field and quote
 * network text only briefly.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

namespace ferrodoc::update {

namespace {

using nlohmann::json;

// Echoed values are cut short: the text comes from the network.
std::string shortQuote(std::string_view s) {
  // A 100-character value is echoed in quotes as its first 64 characters followed by three dots.
  constexpr size_t kMax = 64;
  std::string out = "\"";
  out.append(s.substr(0, kMax));
  if (s.size() > kMax) out += "...";
  return out + "\"";
}

Error fieldError(std::string_view field, std::string_view what) {
  return Error{"the `" + std::string(field) + "` field of the updater response " + std::string(what)};
}

// nullptr: absent or null. Error when present with another type.
Expected<const std::string*> optionalText(const json& object, const char* field) {
  auto it = object.find(field);
  // Absent and null both yield a null pointer. Otherwise the pointer refers into the parsed
  // document, which must outlive it.
  if (it == object.end() || it->is_null()) return static_cast<const std::string*>(nullptr);
  if (!it->is_string()) return fieldError(field, "is not a text");
  return &it->get_ref<const std::string&>();
}

Expected<std::string> requiredText(const json& object, const char* field) {
  auto text = optionalText(object, field);
  if (!text) return Error{text.error()};
  // An empty string counts as not set, so a url of "" fails just like a missing url.
  if (!*text || (*text)->empty())
    return Error{"the `" + std::string(field) + "` field was not set on the updater response"};
  return **text;
}

bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  // Out-of-range positions fail before any character is read. This lets isRfc3339DateTime test the
  // year digits before it checks the length.
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    // At most four digits are ever read here, so out cannot overflow an int.
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool isRfc3339DateTime(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The fixed prefix is a four-digit year, dash, two-digit month, dash, two-digit day, T or t,
  // then hour, minute and second separated by colons. The 20-character minimum leaves room for at
  // least a one-character zone.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) ||
      s[7] != '-' || !digits(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digits(s, 11, 2, hour) || s[13] != ':' || !digits(s, 14, 2, minute) || s[16] != ':' ||
      !digits(s, 17, 2, second))
    return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 100 is leap only when it is also divisible by 400.
  // February 29 is therefore refused in year 1900 and accepted in year 2000.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // A second of 60 is allowed for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      (month == 2 && day == 29 && !leap) || hour > 23 || minute > 59 || second > 60)
    return false;
  size_t pos = 19;
  // Fractional seconds need at least one digit after the dot and may have any number of digits.
  if (s[pos] == '.') {
    size_t start = ++pos;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    if (pos == start) return false;
  }
  if (pos >= s.size()) return false;
  // Exactly one zone follows: Z or z, or an offset of the form +HH:MM or -HH:MM. Nothing may come
  // after it.
  if (s[pos] == 'Z' || s[pos] == 'z') return pos + 1 == s.size();
  int offHour, offMinute;
  return (s[pos] == '+' || s[pos] == '-') && pos + 6 == s.size() &&
         digits(s, pos + 1, 2, offHour) && s[pos + 3] == ':' && digits(s, pos + 4, 2, offMinute) &&
         offHour <= 23 && offMinute <= 59;
}

namespace {

// The manifest's own fields: version, notes and date. The download is picked later.
Expected<Release> readHead(const json& doc, std::string_view jsonText) {
  Release release;
  // The manifest text is kept exactly as received, not rebuilt from the parsed document.
  release.rawJson = std::string(jsonText);

  auto version = requiredText(doc, "version");
  if (!version) return Error{version.error()};
  auto parsed = parseSemVer(*version);
  // A malformed version ends parsing before notes or pub_date are read.
  if (!parsed) return fieldError("version", "is not a semantic version: " + shortQuote(*version));
  release.version = std::move(*parsed);

  auto notes = optionalText(doc, "notes");
  if (!notes) return Error{notes.error()};
  if (*notes) release.notes = **notes;

  auto pubDate = optionalText(doc, "pub_date");
  if (!pubDate) return Error{pubDate.error()};
  if (*pubDate) {
    if (!isRfc3339DateTime(**pubDate))
      return fieldError("pub_date", "is not an RFC 3339 date-time: " + shortQuote(**pubDate));
    release.pubDate = **pubDate;
  }
  return release;
}

Expected<json> parseObject(std::string_view jsonText) {
  json doc;
  try {
    // Parse failures arrive as json exceptions and become an error carrying the library's message.
    doc = json::parse(jsonText.begin(), jsonText.end());
  } catch (const json::exception& e) {
    return Error{std::string("the updater response is not valid JSON: ") + e.what()};
  }
  if (!doc.is_object()) return Error{"the updater response is not a JSON object"};
  return doc;
}

// This platform's `url` and `signature`: the first entry of `platformKeys` present in
// `platforms`, or the top level when the manifest has no `platforms`.
Expected<bool> pickDownload(const json& doc, std::span<const std::string_view> platformKeys,
                            Release& release) {
  const json* entry = &doc;
  auto platforms = doc.find("platforms");
  // A null platforms member is treated like an absent one, so url and signature are then read from
  // the top level.
  if (platforms != doc.end() && !platforms->is_null()) {
    if (!platforms->is_object()) return fieldError("platforms", "is not an object");
    entry = nullptr;
    std::string looked;
    // Keys are tried in the caller's order, and the first one present wins. With keys a and b and
    // only b in platforms, b's entry is used; with neither present, the error lists `a`, `b`.
    for (std::string_view key : platformKeys) {
      auto it = platforms->find(key);
      if (it != platforms->end()) {
        if (!it->is_object())
          return Error{"the `platforms` entry `" + std::string(key) +
                       "` of the updater response is not an object"};
        entry = &*it;
        break;
      }
      looked += (looked.empty() ? "`" : ", `") + std::string(key) + "`";
    }
    if (!entry)
      return Error{"the updater response has no entry for this platform (looked for " +
                   (looked.empty() ? std::string("nothing") : looked) + ")"};
  }

  // Both fields must be non-empty text in the chosen entry. Nothing is stored into release until
  // both have passed.
  auto url = requiredText(*entry, "url");
  if (!url) return Error{url.error()};
  auto signature = requiredText(*entry, "signature");
  if (!signature) return Error{signature.error()};
  release.url = std::move(*url);
  release.signature = std::move(*signature);
  return true;
}

}  // namespace

Expected<Release> parseReleaseManifest(std::string_view jsonText,
                                       std::span<const std::string_view> platformKeys) {
  auto doc = parseObject(jsonText);
  if (!doc) return Error{doc.error()};
  auto release = readHead(*doc, jsonText);
  // The Expected already holds the error, so it is returned unchanged.
  if (!release) return release;
  if (auto picked = pickDownload(*doc, platformKeys, *release); !picked)
    return Error{picked.error()};
  return release;
}

Expected<std::optional<Release>> readUpdateManifest(std::string_view jsonText,
                                                    std::span<const std::string_view> platformKeys,
                                                    const SemVer& running) {
  auto doc = parseObject(jsonText);
  if (!doc) return Error{doc.error()};
  auto release = readHead(*doc, jsonText);
  if (!release) return Error{release.error()};
  // A release this platform has no download for is still no update when it is not newer.
  if (!isNewer(release->version, running)) return std::optional<Release>{};
  if (auto picked = pickDownload(*doc, platformKeys, *release); !picked)
    return Error{picked.error()};
  return std::optional<Release>{std::move(*release)};
}

bool isNewer(const SemVer& candidate, const SemVer& running) {
  // Only a strictly greater version counts, so a manifest for the running version yields no
  // update.
  return compareSemVer(candidate, running) > 0;
}

}  // namespace ferrodoc::update
