#pragma once

#include "platform/files/FileDescriptor.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvane::platform {

// A new file with a random name beside a destination, to be filled and then renamed over it.
// Until the rename succeeds the object owns the file and removes it again when it goes away,
// so a write that fails part-way leaves nothing behind. The folder descriptor must outlive it.
class TemporaryFile {
public:
    // Creates the file exclusively in the open folder with exactly the given mode, whatever
    // the process's umask. destination is the path the file will replace.
    TemporaryFile(const FileDescriptor& folder, const std::filesystem::path& destination, mode_t mode);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const FileDescriptor& descriptor() const noexcept { return file_; }

    // Closes the file and renames it over the destination; after this nothing is removed.
    void replaceDestination();

    // Closes the file and gives it the destination's name as a new entry, never replacing one:
    // an entry already at the destination makes it fail with errc::file_exists. The temporary
    // name is removed either way, so the destination only ever names complete content.
    void linkAsNewDestination();

    // Whether `name` is one that a temporary file for the destination is given: hidden, the
    // destination's own name, a random token and ".tmp".
    static bool isNameFor(const std::filesystem::path& destination, std::string_view name);
    // Whether `name` is one that a temporary file for some destination in its folder is given.
    static bool isTemporaryName(std::string_view name);

private:
    struct CreatedFile {
        std::string name;
        FileDescriptor file;
    };
    static CreatedFile createExclusively(const FileDescriptor& folder,
                                         const std::filesystem::path& destination, mode_t mode);
    TemporaryFile(const FileDescriptor& folder, const std::filesystem::path& destination,
                  CreatedFile created);

    const FileDescriptor& folder_;
    std::filesystem::path destination_;
    std::string name_;
    FileDescriptor file_;
    bool placed_ = false;
};

} // namespace corvane::platform
