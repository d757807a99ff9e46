/*
 * Implements the "dialog" plugin. Its "save" command checks the options, reduces defaultPath to
 * its last name part, and parses the filters. It then runs the services' save dialog and admits
 * the chosen path into WritablePaths. The "message" command checks its argument and then always
 * fails. The save lambda keeps references to services and writable, so both must outlive the
 * plugin.
 */
#include "plugins/dialog.h"

#include "util/file_name.h"

namespace ferrodoc {
namespace {

// A NUL byte can sit inside a std::string, but no file name or path can hold one.
bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

Expected<nlohmann::json> save(const Services& services, WritablePaths& writable,
                              const InvokeMessage& message) {
  const nlohmann::json* options = args::find(message.payload, "options");
  if (!options || !options->is_object()) return args::invalid(message, "options must be an object");
  std::optional<std::string> defaultPath;
  if (const auto* value = args::find(*options, "defaultPath")) {
    if (!value->is_string() || hasNul(value->get<std::string>()))
      return args::invalid(message, "options.defaultPath must be a string");
    // A name with folders in it would choose the folder too; the user's dialog chooses that.
    defaultPath = lastNamePart(value->get<std::string>());
  }
  auto filters = parseFilters(message, args::find(*options, "filters"));
  if (!filters) return Error{filters.error()};
  if (!services.saveDialog) return Error{"the save dialog is not available"};

  auto chosen = services.saveDialog(defaultPath, *filters);
  if (!chosen) return Error{chosen.error()};
  // A cancelled dialog resolves with JSON null, not an error, so the page can tell cancelling
  // apart from failing.
  if (!chosen->has_value()) return nlohmann::json(nullptr);
  const std::string& path = **chosen;
  // A path that admit refuses is returned as an error rather than handed to the page.
  if (!writable.admit(path)) return Error{"the save dialog returned an unusable path: " + path};
  return nlohmann::json(path);
}

Expected<nlohmann::json> messageCommand(const InvokeMessage& message) {
  const nlohmann::json* text = args::find(message.payload, "message");
  if (!text || !text->is_string()) return args::invalid(message, "message must be a string");
  return Error{"message dialogs are not available"};
}

}  // namespace

Expected<std::vector<FileFilter>> parseFilters(const InvokeMessage& message,
                                               const nlohmann::json* filters) {
  std::vector<FileFilter> out;
  // An absent filters value gives an empty list, not an error.
  if (!filters) return out;
  if (!filters->is_array()) return args::invalid(message, "options.filters must be an array");
  // The first bad entry fails the whole call, so no partial filter list comes back.
  for (const auto& entry : *filters) {
    const auto* name = args::find(entry, "name");
    const auto* extensions = args::find(entry, "extensions");
    if (!name || !name->is_string())
      return args::invalid(message, "each filter needs a name string");
    if (!extensions || !extensions->is_array())
      return args::invalid(message, "each filter needs an extensions array");
    FileFilter filter{name->get<std::string>(), {}};
    for (const auto& extension : *extensions) {
      if (!extension.is_string()) return args::invalid(message, "extensions must be strings");
      std::string text = extension.get<std::string>();
      // For example, "pdf" is accepted, while "", "tar/gz" or a text with a NUL byte is rejected.
      if (text.empty() || text.find('/') != std::string::npos || hasNul(text))
        return args::invalid(message, "an extension must be a non-empty name without \"/\"");
      filter.extensions.push_back(std::move(text));
    }
    out.push_back(std::move(filter));
  }
  return out;
}

Plugin makeDialogPlugin(const Services& services, WritablePaths& writable) {
  return Plugin{"dialog",
                {{"save",
                  [&services, &writable](const InvokeMessage& m) {
                    return save(services, writable, m);
                  }},
                 {"message", messageCommand}}};
}

}  // namespace ferrodoc
