#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"

#include <optional>
#include <string>

namespace corvane {

// A chat, and when known its account and workspace, held by an active dispatch of the work
// queue; other automation consults these before using a chat or workspace. Handed over in lists
// only: it has no JSON form.
struct DispatchReservation {
    ConversationRef thread;
    std::optional<Uuid> accountID{};
    std::optional<std::string> workspace{};
};

} // namespace corvane
