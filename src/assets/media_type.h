#pragma once
// The media type an answer on the own scheme is served with.
#include <span>
#include <string>
#include <string_view>

namespace ferrodoc {

// Media type from the requested path and the served bytes: content signatures first
// (not for ".svg", and a "text/plain" match does not count), then the extension.
std::string mediaTypeFor(std::string_view path, std::span<const unsigned char> bytes);

}  // namespace ferrodoc
