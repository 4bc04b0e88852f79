#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

#include <algorithm>

namespace corvane {

// The stored account with this id, or null.
inline const AccountContext* storedAccount(const RoutingSnapshot& state, const Uuid& id) {
    const auto found = std::ranges::find(state.accounts, id, &AccountContext::id);
    return found == state.accounts.end() ? nullptr : &*found;
}

// The stored routing project with this id, or null.
inline const ProjectRoutingPolicy* storedProject(const RoutingSnapshot& state, const Uuid& id) {
    const auto found = std::ranges::find(state.projects, id, &ProjectRoutingPolicy::id);
    return found == state.projects.end() ? nullptr : &*found;
}

} // namespace corvane
