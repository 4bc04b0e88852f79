#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/NativeTransportQualification.hpp"
#include "domain/routing/RoutingSnapshot.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvane {

// The bounded tests that prove an agent's native chat transport, as the routing state keeps them.
struct TransportQualifications {
    static constexpr std::size_t maximumKept = 50;
    static constexpr double permitSeconds = 300; // how long a pending test may deliver its message

    // A new pending test of the idle, known chat `chat` of the account, with the chat's latest
    // turn as its baseline and the stored account's binding. Refuses (Refusal
    // invalid) with "Choose an idle discovered chat in this account context" a chat that is busy,
    // not known, or not a scoped chat of this account.
    static NativeTransportQualification prepare(const RoutingSnapshot& state, const Uuid& accountID,
                                                const CodexWorkState& chat, std::string fingerprint, Date now,
                                                IdSource& ids);

    // Whether delivering `message` into `thread` through the transport `fingerprint` is a pending
    // test's own delivery, prepared no more than permitSeconds ago and not in the future (the clock
    // is read once for each side), with its account's binding unchanged.
    static bool permits(const RoutingSnapshot& state, const ConversationRef& thread, std::string_view message,
                        std::string_view fingerprint, const Clock& clock);

    // The state with the pending test `id` confirmed by the chat's reply, or nothing when the
    // reply does not prove the transport: the chat must have completed with exactly the test's
    // reply word (surrounding white space aside), the test's message must stand in one turn only
    // after the baseline, sent no earlier than a second before the test was prepared, that turn
    // must be the chat's latest, and the account's binding and native account must be unchanged.
    // Confirming records the turn on the test and the fingerprint on the account.
    static std::optional<RoutingSnapshot> observed(const RoutingSnapshot& state, const Uuid& id,
                                                   const CodexWorkState& chat, std::string_view fingerprint);
};

} // namespace corvane
