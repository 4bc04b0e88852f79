#pragma once

#include <string>
#include <vector>

namespace corvane::platform {

// The absolute folders of this process's PATH, in order. Empty and relative entries are left out:
// they name folders relative to wherever the program happens to run.
std::vector<std::string> searchPathFolders();

} // namespace corvane::platform
