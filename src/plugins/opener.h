#pragma once
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// open_url { url, with: absent }: http and https only, then the system browser.
Plugin makeOpenerPlugin(const Services& services);

}  // namespace ferrodoc
