#pragma once

#include "domain/hook/HookWireError.hpp"

#include <optional>

namespace corvane::testing {

// The kind of HookWireError the call throws, or nothing when it returns.
template <class Call>
std::optional<HookWireError::Kind> failureOf(Call&& call) {
    try {
        call();
    } catch (const HookWireError& error) {
        return error.kind();
    }
    return std::nullopt;
}

} // namespace corvane::testing
