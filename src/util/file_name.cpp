#include "util/file_name.h"

#include <algorithm>

namespace ferrodoc {

std::string lastNamePart(std::string_view suggested) {
  const size_t cut = suggested.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? suggested : suggested.substr(cut + 1);
  last.remove_prefix(std::min(last.find_first_not_of('~'), last.size()));
  if (last == "." || last == "..") return {};
  return std::string(last);
}

namespace {

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The length of the longest start of `text` of at most `maxBytes` that ends at a character
// boundary (never inside a UTF-8 sequence).
size_t boundaryAtMost(std::string_view text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

}  // namespace

std::string nameThatFits(std::string_view name, size_t maxBytes) {
  if (name.size() <= maxBytes) return std::string(name);
  size_t dot = name.size();
  while (dot > 0 && isAsciiAlnum(name[dot - 1])) --dot;
  const bool hasExtension = dot > 1 && dot < name.size() && name[dot - 1] == '.';
  const std::string_view extension = hasExtension ? name.substr(dot - 1) : std::string_view();
  // An extension that leaves no room for a stem is cut like the rest.
  if (extension.empty() || extension.size() >= maxBytes)
    return std::string(name.substr(0, boundaryAtMost(name, maxBytes)));
  const std::string_view stem = name.substr(0, name.size() - extension.size());
  return std::string(stem.substr(0, boundaryAtMost(stem, maxBytes - extension.size()))) +
         std::string(extension);
}

}  // namespace ferrodoc
