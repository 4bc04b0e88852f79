#pragma once

// What the engines that keep their state in a journal share when they open it at start-up.

#include <filesystem>
#include <string>

namespace corvane::journalStart {

// The text of the exception being handled, for the issue that holds the engine; call only from a
// catch block.
std::string describeCurrentError();

// Whether anything stands at the path, a dangling link included. A path whose status cannot be
// read counts as present, so that the journal's own checks decide about whatever is there.
bool entryExists(const std::filesystem::path& path);

} // namespace corvane::journalStart
