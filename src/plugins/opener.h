#pragma once
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// open_url { url, with: absent }: http and https only, then the system browser; the platform
// hands an address on only for a fresh click of the user's, one per click, as for a link.
Plugin makeOpenerPlugin(const Services& services);

}  // namespace ferrodoc
