#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ferrodoc {

// One entry of a save dialog's file-type list: a name and the extensions it stands for.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "pdf"
};

// The file name in a suggested name: what follows its last "/" or "\", without the leading "~"
// that the save dialog reads as a home folder. Folders in the name would have the dialog save
// there; the folder is the user's to choose. Empty when nothing usable is left ("", ".", "..",
// "~", a name ending in a separator).
std::string lastNamePart(std::string_view suggested);

// The longest name a Linux file system takes, in bytes.
inline constexpr size_t kMaxNameBytes = 255;

// `name` cut to at most `maxBytes` bytes, at a UTF-8 character boundary, keeping its extension
// (a dot and ASCII letters and digits at its very end) whole: what a save dialog can suggest
// without every save being refused as too long. Unchanged when it fits.
std::string nameThatFits(std::string_view name, size_t maxBytes = kMaxNameBytes);

}  // namespace ferrodoc
