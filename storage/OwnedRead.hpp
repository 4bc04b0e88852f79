#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace corvane {

// The read every store starts with: the bytes of a regular file of `owner` at the path, opened
// without following a final symbolic link and at most maximumSize bytes long, through
// platform::readOwnedFile, whose FileError each store turns into its own refusal.
//
// Nothing when no item exists at the path. That test follows links, so a symbolic link to
// nothing (or to itself, round a loop) counts as no file as well, while a link to something is
// refused by the read. Only a missing entry counts as absent: a path that cannot be looked at (a
// folder on the way that may not be searched) is left to the read to report, never taken for an
// empty store.
std::optional<std::string> readOwnedFileIfPresent(const std::filesystem::path& path, std::size_t maximumSize,
                                                  uid_t owner);

// What one store requires of its file when it reads it.
struct OwnedReadRules {
    std::uint32_t owner;     // the user the file must belong to
    std::size_t maximumSize; // bytes; SIZE_MAX for no cap
    std::string refusal;     // the Refusal (invalid) text for a foreign, odd or oversized file
};

// readOwnedFileIfPresent with the refusals most stores share: a link at the path (saying so) or a
// failed open or read (with what the system answered) is SystemFileError fileReadUnknown; a file
// the rules refuse (another owner, not a regular file, over the cap) is Refusal (invalid) with the
// rules' text.
std::optional<std::string> readOwnedStoreFile(const std::filesystem::path& path, const OwnedReadRules& rules);

} // namespace corvane
