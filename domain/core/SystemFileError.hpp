#pragma once

#include "domain/core/IoFault.hpp"

#include <string_view>

namespace corvane {

// The file-system failures the stores report, by kind; the sentence may add what the system said
// (SystemFileError::withCause). The codes are the platform's own and stay stable, since callers
// and logs tell the failures apart by them.
enum class FileErrorCode {
    fileReadUnknown = 256,       // a file could not be opened or read
    fileReadCorruptFile = 259,   // a file was read but its content is cut short or malformed
    fileWriteUnknown = 512,      // a file could not be written or put in place
    fileWriteNoPermission = 513, // the folder of a file to be written is not ours to write in
};

// A failure of the file system that carries its code; what() is the sentence for that code, and
// the operation follows from it (the read codes read, the write codes write). The file, when the
// code that met the failure knows it, is Error::file().
class SystemFileError : public IoFault {
public:
    explicit SystemFileError(FileErrorCode code,
                             const std::optional<std::filesystem::path>& file = std::nullopt);
    // The same failure, told by a sentence of its own that says what is wrong with the file.
    SystemFileError(FileErrorCode code, const std::string& sentence,
                    const std::optional<std::filesystem::path>& file);

    // The failure of a store whose file is a symbolic link, which no store writes through: the
    // sentence names the file and says so.
    static SystemFileError symbolicLink(FileErrorCode code, const std::filesystem::path& file);

    // The failure told by the code's sentence followed by what the system said of the file, a
    // sentence that names it (the platform's FileError::what()):
    // "The file couldn’t be saved: Could not write "/home/ada/.local/share/Corvane/x.jsonl": No
    // space left on device." The user is told of no file beside it.
    static SystemFileError withCause(FileErrorCode code, std::string_view cause,
                                     const std::filesystem::path& file);

    FileErrorCode code() const noexcept { return code_; }

private:
    FileErrorCode code_;
};

} // namespace corvane
