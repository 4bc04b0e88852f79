#pragma once

#include "domain/core/Error.hpp"

namespace corvane {

// Data from outside (a file, a peer's answer, another program's output) that is over its size
// limit or cannot be used. It carries no text of its own: a place that shows the failure to the
// user chooses its words, and what() is a plain sentence for the kind.
class DataFault : public Error {
public:
    enum class Kind {
        tooLarge, // data over its size limit
        invalid,  // data or a request that cannot be used
    };
    using enum Kind;

    explicit DataFault(Kind kind);

    Kind kind() const noexcept { return kind_; }

    // The sentence of each kind, which the hook link's failures share.
    static const char* sentence(Kind kind) noexcept;

private:
    Kind kind_;
};

} // namespace corvane
