#pragma once

#include <filesystem>

namespace corvane::platform {

// Where the home folder is looked up when $HOME gives none.
enum class PasswordLookup {
    // The system's user databases, whatever modules the system configures for them.
    system,
    // The local password file alone, read directly. A statically linked program uses this: its C
    // library cannot load the system's database modules, and a lookup that reaches one (an account
    // the local file does not hold) crashes it.
    localFile,
};

// The current user's home folder: $HOME when it is an absolute path, otherwise the absolute home
// folder that the password database holds for the real user id. Throws std::runtime_error when
// neither gives one.
std::filesystem::path homeDirectory(PasswordLookup lookup = PasswordLookup::system);

// The folder of the user's configuration files: $XDG_CONFIG_HOME when it is an absolute path,
// otherwise ".config" in the home folder.
std::filesystem::path configHomeDirectory();

} // namespace corvane::platform
