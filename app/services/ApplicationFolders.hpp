#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

class AppPaths;

// Makes sure the application can work in its folders before anything starts: the support folder
// with its "run" and "bin" folders (each created 0700 when missing), the lock files in "run" that
// the application cannot run without (engine, hook socket, control socket) and the preferences
// file with its folder. Every one of them that exists must be a real folder or regular file of the current
// user, never a symbolic link; the folders must be writable by the user and by no one else (a folder others
// can change would let them replace a socket, a lock or the preferences). Nothing is ever created where a
// symbolic link leads.
//
// A fault here would otherwise show only later and in disguise: as "already running" when the lock
// cannot be taken, or as hooks and automation commands that are never answered. Returns nothing
// when all is well, otherwise one sentence naming the path and what is wrong with it, for standard
// error and the system log.
std::optional<std::string> prepareApplicationFolders(const AppPaths& paths,
                                                     const std::filesystem::path& preferencesFile);

} // namespace corvane
