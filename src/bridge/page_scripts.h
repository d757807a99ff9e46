#pragma once
// The scripts the shell places into the page before any page script runs, in injection order.
#include <string_view>
#include <vector>

namespace ferrodoc {

struct PageScript {
  std::string_view name;
  std::string_view source;  // with placeholders the shell fills at start-up
};

const std::vector<PageScript>& pageScripts();

}  // namespace ferrodoc
