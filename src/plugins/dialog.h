#pragma once
#include "bridge/scopes.h"
#include "plugins/plugin.h"
#include "plugins/services.h"

namespace ferrodoc {

// save: the native save dialog; a chosen path becomes writable. message: registered so that
// alert and confirm have a target, and granted to no one.
Plugin makeDialogPlugin(const Services& services, WritablePaths& writable);

// options { defaultPath?: string, filters?: [{ name: string, extensions: [string] }] }
Expected<std::vector<FileFilter>> parseFilters(const InvokeMessage& message,
                                               const nlohmann::json* filters);

}  // namespace ferrodoc
