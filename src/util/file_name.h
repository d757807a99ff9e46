#pragma once
#include <string>
#include <string_view>

namespace ferrodoc {

// The file name in a suggested name: what follows its last "/" or "\", without the leading "~"
// that the save dialog reads as a home folder. Folders in the name would have the dialog save
// there; the folder is the user's to choose. Empty when nothing usable is left ("", ".", "..",
// "~", a name ending in a separator).
std::string lastNamePart(std::string_view suggested);

}  // namespace ferrodoc
