#pragma once

#include "domain/core/Error.hpp"

namespace corvane {

// The three file-system failures the stores report without further detail. The codes stay stable,
// since callers and logs tell the failures apart by them.
enum class FileErrorCode {
    fileReadUnknown = 256,       // a file could not be opened or read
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
