#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace ferrodoc {

// Z85 (ZeroMQ RFC 32): each 4 bytes, read big-endian, become five base-85 digits.
// Returns nothing when the length is not a multiple of 4.
std::optional<std::string> z85Encode(std::span<const uint8_t> bytes);

}  // namespace ferrodoc
