/*
 * Turns percent-escapes back into raw bytes and refuses any '%' that is not followed by two hex
 * digits, reporting its offset.
 */
#include "bridge/uri.h"

namespace ferrodoc {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Expected<std::string> decodeUriComponent(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Bounds are checked before each read, so in "ab%4" the '%' at offset 2 gets lo = -1 and fails
    // instead of reading past the end.
    const int hi = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
    const int lo = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
    if (hi < 0 || lo < 0)
      return Error{"invalid percent-encoding at offset " + std::to_string(i) + " in \"" +
                   std::string(text) + "\""};
    // "%2F" gives hi 2 and lo 15, so byte 47; i then skips both digits. Any byte can result, "%00"
    // included.
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

}  // namespace ferrodoc
