#pragma once

#include "domain/core/Error.hpp"

namespace corvane {

// The failure of the hook and control links: a message too large or unusable, a deadline passed,
// or the other side unreachable. It carries a kind and no text of its own: a place that shows a
// failure to the user chooses its own words, and on the hook path every kind means "no decision".
// Data that is too large or unusable elsewhere is a DataFault.
class WireError : public Error {
public:
    enum class Kind {
        tooLarge,    // data over its size limit
        empty,       // a frame that carries nothing
        invalid,     // data or a request that cannot be used
        timeout,     // a deadline passed
        unavailable, // the other side cannot be reached, went away or is not accepted
    };
    using enum Kind;

    explicit WireError(Kind kind);

    Kind kind() const noexcept { return kind_; }

private:
    Kind kind_;
};

} // namespace corvane
