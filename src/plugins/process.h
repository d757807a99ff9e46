#pragma once
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// restart {}: a new instance, this one ends. exit { code: int }: registered, granted to no one.
Plugin makeProcessPlugin(const Services& services);

}  // namespace ferrodoc
