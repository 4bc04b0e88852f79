#pragma once

#include "domain/core/Error.hpp"

#include <string>

namespace corvane {

// The error of the continuation side and its neighbours; what() is the sentence shown to the
// user unchanged.
class ContinuationFailure : public Error {
public:
    enum class Kind {
        invalid,     // the request or the stored data is not acceptable
        unavailable, // the action cannot be done now
    };

    static ContinuationFailure invalid(const std::string& message) { return {Kind::invalid, message}; }
    static ContinuationFailure unavailable(const std::string& message) {
        return {Kind::unavailable, message};
    }

    Kind kind() const { return kind_; }

private:
    ContinuationFailure(Kind kind, const std::string& message)
        : Error(message)
        , kind_(kind) {}

    Kind kind_;
};

} // namespace corvane
