#pragma once

#include <filesystem>

namespace corvane::platform {

// The current user's home folder: $HOME when it is an absolute path, otherwise the password
// database's entry for the real user id. Throws std::runtime_error when neither gives one.
std::filesystem::path homeDirectory();

// The folder of the user's configuration files: $XDG_CONFIG_HOME when it is an absolute path,
// otherwise ".config" in the home folder.
std::filesystem::path configHomeDirectory();

} // namespace corvane::platform
