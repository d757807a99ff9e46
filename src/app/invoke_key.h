#pragma once
#include <string>

#include "util/expected.h"

namespace ferrodoc {

// 20 characters: Z85 of 16 bytes from the system's random source, new at every start.
Expected<std::string> makeInvokeKey();

}  // namespace ferrodoc
