#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace corvane::platform {

// Why a file or folder helper refused a path or failed on it. Callers that need their own
// wording map the reason to it; what() is a plain sentence naming the path. Like every error of
// the platform it is a standard library error: the platform knows nothing of the system's own
// error types, and the layers above turn its failures into their own sentences.
class FileError : public std::runtime_error {
public:
    enum class Reason {
        symbolicLink,     // the path itself is a symbolic link
        notRegularFile,   // something other than a regular file is at the path
        notDirectory,     // something other than a folder is at the path
        wrongOwner,       // the file or folder belongs to another user
        tooLarge,         // the content is over the allowed size
        writableByOthers, // the folder can be written by its group or by everyone
        io,               // a system call failed; code() tells how
    };

    // A refusal of the path for the given reason.
    FileError(Reason reason, const std::filesystem::path& path);
    // `notRegularFile` for a folder found where a file belongs, which the sentence says.
    static FileError folderInstead(const std::filesystem::path& path);
    // A failed system call; operation is a verb such as "read" or "create".
    FileError(std::string_view operation, const std::filesystem::path& path, std::error_code code);

    Reason reason() const noexcept { return reason_; }
    // Whether the path could not be opened or read at all (a failed call, or a symbolic link that
    // is never followed), rather than being opened and found to be the wrong kind of file.
    bool unopened() const noexcept { return reason_ == Reason::io || reason_ == Reason::symbolicLink; }
    const std::filesystem::path& path() const noexcept { return path_; }
    std::error_code code() const noexcept { return code_; }

private:
    FileError(Reason reason, const std::filesystem::path& path, const std::string& sentence);

    Reason reason_;
    std::filesystem::path path_;
    std::error_code code_;
};

// The error for the errno value a failed system call left behind.
FileError lastSystemError(std::string_view operation, const std::filesystem::path& path);

// The path in double quotes, as the sentences about files name it.
std::string quotedPath(const std::filesystem::path& path);

} // namespace corvane::platform
