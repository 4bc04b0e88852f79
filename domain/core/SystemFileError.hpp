#pragma once

#include "domain/core/Error.hpp"

namespace corvane {

// The file-system failures the stores report without further detail. The codes are the
// platform's own and stay stable, since callers and logs tell the failures apart by them.
enum class FileErrorCode {
    fileReadUnknown = 256,       // a file could not be opened or read
    fileReadCorruptFile = 259,   // a file was read but its content is cut short or malformed
    fileWriteUnknown = 512,      // a file could not be written or put in place
    fileWriteNoPermission = 513, // the folder of a file to be written is not ours to write in
};

// A failure of the file system that carries only its code; what() is the sentence for that code.
class SystemFileError : public Error {
public:
    explicit SystemFileError(FileErrorCode code);

    FileErrorCode code() const noexcept { return code_; }

private:
    FileErrorCode code_;
};

} // namespace corvane
