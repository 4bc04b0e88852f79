#pragma once

#include <filesystem>

namespace corvane::platform {

// The current user's home folder: $HOME when it is an absolute path, otherwise the password
// database's entry for the real user id.
std::filesystem::path homeDirectory();

} // namespace corvane::platform
