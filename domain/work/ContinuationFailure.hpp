#pragma once

#include "platform/Error.hpp"

#include <string>

namespace corvane {

// A refusal: `invalid` for a refused file, record or argument, `unavailable` for a lock or a peer
// that cannot be had. what() is the sentence the user is shown.
class ContinuationFailure : public Error {
public:
    enum class Kind { invalid, unavailable };

    ContinuationFailure(Kind kind, const std::string& text)
        : Error(text)
        , kind_(kind) {}

    static ContinuationFailure invalid(const std::string& text) { return {Kind::invalid, text}; }
    static ContinuationFailure unavailable(const std::string& text) { return {Kind::unavailable, text}; }

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace corvane
