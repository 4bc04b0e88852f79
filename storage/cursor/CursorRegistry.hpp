#pragma once

#include "domain/cursor/CursorRegistryState.hpp"
#include "platform/files/FileStamp.hpp"
#include "storage/cursor/CursorRegistryEncoder.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The Cursor execution backend's durable state, one CursorRegistryState kept as its own JSON
// form (no wrapper record) in one file. Everything in it decides whether work may go to a
// Cursor chat, so the registry only loads or saves a state that belongs to its owner and Cursor
// data folder and passes CursorRegistryState::validate.
//
// Errors: the file or the encoded state above maximumBytes is DataFault (tooLarge); a file
// that is not a regular file of the current user is Refusal (invalid) "Cursor
// observation file ownership or type is invalid"; a save path that leads through a symbolic
// link is "Cursor observation ownership or path changed"; a state that fails validation gives
// validate's refusal; failures of the file system are SystemFileError fileReadUnknown or
// fileWriteUnknown; a file that does not decode gives the JSON reader's DecodingError.
//
// Every call does its own input and output. Between saves the registry keeps only what spares
// work on the next one: the bytes it last wrote with the version of the file it wrote them to, so
// that a file that is still that version is neither read nor validated again before it is
// replaced (and not replaced at all by the same bytes), and the encoder's texts of unchanged
// chats.
class CursorRegistry {
public:
    static constexpr std::size_t maximumBytes = 8 * 1024 * 1024;

    CursorRegistry(std::filesystem::path path, std::uint32_t owner, std::string dataRoot)
        : path_(std::move(path))
        , owner_(owner)
        , dataRoot_(std::move(dataRoot)) {}

    const std::filesystem::path& path() const { return path_; }
    std::uint32_t owner() const { return owner_; }
    const std::string& dataRoot() const { return dataRoot_; }

    // The stored state, validated; the empty state of the owner and data root when there is no
    // file (a symbolic link to nothing counts as none).
    CursorRegistryState load() const;

    // Validates the state and replaces the file with it. The current file is read as load()
    // reads it first, unless it is still the file of the last save, so a file that is foreign,
    // oversized, damaged or invalid is never overwritten. The new file is private (0600) from the
    // moment it appears, and it and its folder are flushed to disk. When the file of the last save
    // already holds the state's bytes, nothing is written.
    void save(const CursorRegistryState& state);

    // The errors of both name the registry's file (Error::file()).

    // The size in bytes of the text save() writes for the state.
    std::size_t encodedSize(const CursorRegistryState& state) { return encoder_.size(state); }

private:
    // One version of the file at the path: the same file with the same size and times (a change
    // of its owner or mode changes its status time too).
    struct FileVersion {
        platform::FileStamp stamp;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;

        friend bool operator==(const FileVersion&, const FileVersion&) = default;
    };
    struct Written {
        std::string bytes;
        FileVersion version; // of the file just after it was written
    };

    // The version of what is at the path now, without following a final symbolic link.
    std::optional<FileVersion> currentVersion() const;
    void saveToFile(const CursorRegistryState& state);
    // The file's bytes as a validated state; the refusals of load().
    CursorRegistryState decoded(const std::string& bytes) const;

    std::filesystem::path path_;
    std::uint32_t owner_;
    std::string dataRoot_;
    CursorRegistryEncoder encoder_;
    std::optional<Written> written_; // by the last save
    std::string encoded_;            // the text of the state being saved; its memory is reused
};

} // namespace corvane
