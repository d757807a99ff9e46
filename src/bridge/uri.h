#pragma once
#include <string>
#include <string_view>

#include "util/expected.h"

namespace ferrodoc {

// The inverse of the page's encodeURIComponent: every "%" must start two hex digits.
// The result is bytes, as a path is; "+" stays "+".
Expected<std::string> decodeUriComponent(std::string_view text);

}  // namespace ferrodoc
