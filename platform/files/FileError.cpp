/*
 * Builds the errors that file helpers throw or return. A refusal gets its sentence from its reason
 * and keeps an empty code, while a failed system call gets the reason io and a sentence made of
 * the operation, the path and the code's message. The text is fixed at construction, so what()
 * needs no further work.
 */
#include "platform/files/FileError.hpp"

#include <cerrno>
#include <string>

namespace corvane::platform {
namespace {

using Reason = FileError::Reason;

std::string refusalSentence(FileError::Reason reason, const std::filesystem::path& path) {
    switch (reason) {
    case Reason::symbolicLink:
        return quotedPath(path) + " is a symbolic link.";
    case Reason::notRegularFile:
        return quotedPath(path) + " is not a regular file.";
    case Reason::notDirectory:
        return quotedPath(path) + " is not a folder.";
    case Reason::wrongOwner:
        return quotedPath(path) + " is not owned by the current user.";
    case Reason::tooLarge:
        return quotedPath(path) + " is larger than the allowed size.";
    case Reason::writableByOthers:
        return quotedPath(path) + " can be written by other users.";
    // Only a refusal built with io and no code gets here; it leaves the switch for the general
    // sentence below.
    case Reason::io:
        break;
    }
    return "Could not use " + quotedPath(path) + ".";
}

} // namespace

std::string quotedPath(const std::filesystem::path& path) {
    return "\"" + path.string() + "\"";
}

FileError::FileError(Reason reason, const std::filesystem::path& path)
    : std::runtime_error(refusalSentence(reason, path))
    , reason_(reason)
    , path_(path) {}

FileError::FileError(Reason reason, const std::filesystem::path& path, const std::string& sentence)
    : std::runtime_error(sentence)
    , reason_(reason)
    , path_(path) {}

// The reason stays notRegularFile, so callers that branch on it treat a folder like any other
// wrong kind of file.
FileError FileError::folderInstead(const std::filesystem::path& path) {
    return FileError(Reason::notRegularFile, path, quotedPath(path) + " is a folder, not a file.");
}

// For "read", /tmp/a and ENOENT the sentence is: Could not read "/tmp/a": No such file or
// directory.
FileError::FileError(std::string_view operation, const std::filesystem::path& path, std::error_code code)
    : std::runtime_error("Could not " + std::string(operation) + " " + quotedPath(path) + ": " +
                         code.message() + ".")
    , reason_(Reason::io)
    , path_(path)
    , code_(code) {}

// Call this directly after the failed call, since another library call in between may overwrite
// errno.
FileError lastSystemError(std::string_view operation, const std::filesystem::path& path) {
    return FileError(operation, path, std::error_code(errno, std::generic_category()));
}

} // namespace corvane::platform
