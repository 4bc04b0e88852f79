#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// Access to the configuration files of other programs (the agents), which the installers edit.
namespace corvane {

// How an installer reads an agent's file: its whole content, or nothing when no file is at the
// path. The default is the owned read, which refuses a symbolic link, anything but a regular file
// of the current user and content over maximumSize bytes with a FileError. Installers take it as
// a parameter so that another program writing the file between two reads can be played in tests.
using AgentFileRead =
    std::function<std::optional<std::string>(const std::filesystem::path& path, std::size_t maximumSize)>;

AgentFileRead ownedAgentFileRead();

// The helper's path as one word for a POSIX shell: between single quotes, with every single
// quote in it written as '\'' (close the quotes, an escaped quote, open them again).
std::string shellQuoted(const std::filesystem::path& helper);

// Whether anything at all is at the path, a dangling symbolic link included.
bool somethingExistsAt(const std::filesystem::path& path);

// Keeps the agent's file as it was before the first change: when nothing is at `backup` yet,
// creates the backup's folder (0700) and puts the bytes there as a new private file (0600) that
// only ever appears complete. An existing backup is left as it is, and one that appears meanwhile
// is never replaced: the call then fails with errc::file_exists.
void keepFirstBackup(const std::filesystem::path& backup, std::string_view bytes);

// The whole content of the regular file at the path, reached through symbolic links; a FileError
// when it cannot be read.
std::string readWholeFile(const std::filesystem::path& path);

} // namespace corvane
