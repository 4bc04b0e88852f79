#pragma once

#include "domain/core/WireError.hpp"

#include <optional>

namespace corvane::testing {

// The kind of WireError the call throws, or nothing when it returns.
template <class Call>
std::optional<WireError::Kind> failureOf(Call&& call) {
    try {
        call();
    } catch (const WireError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace corvane::testing
