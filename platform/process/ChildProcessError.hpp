#pragma once

#include "domain/core/Error.hpp"

#include <string>
#include <system_error>

namespace corvane::platform {

// Why running a child process failed. Callers that need their own wording map the reason to it;
// what() is a plain sentence naming the program.
class ChildProcessError : public Error {
public:
    enum class Reason {
        startFailed,    // the program could not be started; code() tells why
        timedOut,       // the child ran past its time limit and was stopped
        outputTooLarge, // captured output or a line of output was over its limit
    };

    ChildProcessError(Reason reason, const std::string& message, std::error_code code = {});

    Reason reason() const noexcept { return reason_; }
    std::error_code code() const noexcept { return code_; }

private:
    Reason reason_;
    std::error_code code_;
};

} // namespace corvane::platform
