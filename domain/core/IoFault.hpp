#pragma once

#include "domain/core/Error.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// What was being done to a file when it failed.
enum class IoOperation {
    read,  // opening or reading it
    write, // creating, writing or putting it in place
};

// A failure of the file system: the operation, the file when the code that met it knows it
// (Error::file()), and the sentence the user is shown.
class IoFault : public Error {
public:
    IoFault(IoOperation operation, const std::string& sentence,
            const std::optional<std::filesystem::path>& file = std::nullopt)
        : Error(sentence)
        , operation_(operation) {
        if (file)
            setFile(*file);
    }

    IoOperation operation() const noexcept { return operation_; }

private:
    IoOperation operation_;
};

} // namespace corvane
