#include "util/file_name.h"

#include <algorithm>

namespace ferrodoc {

std::string lastNamePart(std::string_view suggested) {
  const size_t cut = suggested.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? suggested : suggested.substr(cut + 1);
  last.remove_prefix(std::min(last.find_first_not_of('~'), last.size()));
  if (last == "." || last == "..") return {};
  return std::string(last);
}

}  // namespace ferrodoc
