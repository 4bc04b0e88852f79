#pragma once

#include "platform/Error.hpp"

namespace corvane {

// Why a hook message could not be carried; every such failure counts as no decision.
enum class HookWireError { tooLarge, invalid, timeout, unavailable };

// A thrown HookWireError.
class HookWireFailure : public Error {
public:
    explicit HookWireFailure(HookWireError error)
        : Error(sentence(error))
        , error_(error) {}

    HookWireError error() const noexcept { return error_; }

private:
    static const char* sentence(HookWireError error) noexcept {
        switch (error) {
        case HookWireError::tooLarge:
            return "The data is too large.";
        case HookWireError::invalid:
            return "The data is not in the expected format.";
        case HookWireError::timeout:
            return "The operation timed out.";
        case HookWireError::unavailable:
            return "Corvane is not available.";
        }
        return "The operation could not be completed.";
    }

    HookWireError error_;
};

} // namespace corvane
