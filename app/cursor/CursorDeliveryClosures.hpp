#pragma once

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Uuid.hpp"
#include "storage/cursor/CursorRegistry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The closure through which the desktop driver reads the recorded text of a dispatch.
struct CursorDeliveryClosures {
    // Recorded texts are given only for intents made against this Cursor version.
    static constexpr std::string_view recordedVersion = "3.29.9";

    // The message recorded for the intent and exact target, marked with the intent's dispatch
    // line unless it already carries one; nothing when the registry cannot be read, the target's
    // account is not the authorised one, no such intent exists or it was made against another
    // Cursor version. Never throws.
    static std::optional<std::string> recordedDispatchText(const CursorRegistry& registry,
                                                           const Uuid& intentID,
                                                           const AgentTargetIdentity& identity);
};

} // namespace corvane
