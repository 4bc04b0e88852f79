#pragma once

#include <boost/describe/class.hpp>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

// The parts of OwnedSnapshotFile that do not depend on the stored type.
namespace snapshot {

inline constexpr std::size_t maximumBytes = 16 * 1024 * 1024;
inline constexpr std::int64_t recordVersion = 1;

// The owner written into and required of every record: the real user id.
std::uint32_t currentOwner();

// The file's bytes after the owned-read checks, or nothing when no file is at the path.
std::optional<std::string> readBytes(const std::filesystem::path& path);

// Refuses a record of another version or owner.
void requireSupported(std::int64_t version, std::uint32_t owner);

// Checks and creates the folder, then puts the bytes that encode() gives in place of the file.
void replace(const std::filesystem::path& path, const std::function<std::string()>& encode);

} // namespace snapshot

// One value kept as a JSON file that belongs to the current user, replaced whole on every save.
// The file holds a record {"version":1,"owner":<real user id>,"value":<the value>}, written
// compactly with dates as seconds since 2001.
//
// A file is only read when it is a regular file of the current user, reached without a symbolic
// link at its path and at most 16 MiB; a write first reads the existing file the same way, so a
// file that is foreign, oversized, of another version, damaged or a link is never overwritten.
// The new file replaces the old in one rename, in a folder of the user that is not reached
// through any symbolic link.
//
// Errors: refusals are Refusal (invalid) with "Invalid native snapshot ownership or
// size", "Unsupported native snapshot" or "Native snapshot exceeds 16 MiB"; failures of the file
// system are SystemFileError fileReadUnknown, fileWriteUnknown or fileWriteNoPermission; a file
// that does not decode gives the JSON reader's DecodingError.
//
// The store keeps nothing but its location: every call does its own input and output and blocks.
// read() and write() are defined in OwnedSnapshotFileImpl.hpp, which the .cpp file that calls
// them includes, so that headers holding a store stay free of the JSON library.
template <class T>
class OwnedSnapshotFile {
public:
    // The file's whole content.
    struct Record {
        std::int64_t version = snapshot::recordVersion;
        std::uint32_t owner = 0;
        T value;
        BOOST_DESCRIBE_CLASS(Record, (), (version, owner, value), (), ())
    };

    explicit OwnedSnapshotFile(std::filesystem::path path)
        : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    // The stored value; nothing when no file is at the path (a dangling link counts as none).
    std::optional<T> read() const;
    // Replaces the file with a record of the value.
    void write(const T& value) const;

private:
    std::filesystem::path path_;
};

} // namespace corvane
