/*
 * Turns a file error code into an IoFault: the code picks the operation and a stock sentence. The
 * two factories replace or extend that sentence and mark the error as naming its file itself, so
 * describedWithFile adds no path beside it.
 */
#include "domain/core/SystemFileError.hpp"

#include <string>

namespace corvane {
namespace {

std::string sentence(FileErrorCode code) {
    switch (code) {
    case FileErrorCode::fileReadUnknown:
        return "The file couldn’t be opened.";
    case FileErrorCode::fileReadCorruptFile:
        return "The file couldn’t be opened because it isn’t in the correct format.";
    case FileErrorCode::fileWriteUnknown:
        return "The file couldn’t be saved.";
    case FileErrorCode::fileWriteNoPermission:
        return "The file couldn’t be saved because you don’t have permission.";
    }
    return "The file couldn’t be used.";
}

// A code not listed here counts as a write, so a new read code has to be added to the test.
IoOperation operationOf(FileErrorCode code) {
    return code == FileErrorCode::fileReadUnknown || code == FileErrorCode::fileReadCorruptFile
               ? IoOperation::read
               : IoOperation::write;
}

} // namespace

SystemFileError::SystemFileError(FileErrorCode code, const std::optional<std::filesystem::path>& file)
    : IoFault(operationOf(code), sentence(code), file)
    , code_(code) {}

SystemFileError SystemFileError::symbolicLink(FileErrorCode code, const std::filesystem::path& file) {
    SystemFileError error(code,
                          "The file \"" + file.string() +
                              "\" is a symbolic link, and Corvane never writes through one: put the file "
                              "itself in its place.",
                          file);
    // Must come before any showFile call, which then keeps only the role.
    error.namesFileInSentence();
    return error;
}

SystemFileError SystemFileError::withCause(FileErrorCode code, std::string_view cause,
                                           const std::filesystem::path& file) {
    std::string told = sentence(code);
    // Removes one byte, so each stock sentence must end in a plain full stop: "The file couldn’t
    // be saved." with cause "disk full" becomes "The file couldn’t be saved: disk full".
    told.pop_back(); // its full stop
    SystemFileError error(code, told + ": " + std::string(cause), file);
    error.namesFileInSentence();
    return error;
}

SystemFileError::SystemFileError(FileErrorCode code, const std::string& sentence,
                                 const std::optional<std::filesystem::path>& file)
    : IoFault(operationOf(code), sentence, file)
    , code_(code) {}

} // namespace corvane
