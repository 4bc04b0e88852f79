#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// What one store requires of its file when it reads it.
struct OwnedReadRules {
    std::uint32_t owner;     // the user the file must belong to
    std::size_t maximumSize; // bytes; SIZE_MAX for no cap
    std::string refusal;     // the ContinuationFailure (invalid) text for a foreign, odd or oversized file
};

// The owned read of a store's file: nothing when nothing exists at the path (a symbolic link to
// nothing counts as nothing); otherwise the file is opened without following a final symbolic
// link and must be a regular file of the owner, not above the cap, checked on the open file.
// A link at the path or a failed open or read is SystemFileError fileReadUnknown; a file the
// rules refuse is ContinuationFailure (invalid) with the rules' text.
std::optional<std::string> readOwnedStoreFile(const std::filesystem::path& url, const OwnedReadRules& rules);

} // namespace corvane
