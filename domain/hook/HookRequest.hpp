#pragma once

#include "domain/approval/Agent.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookContext.hpp"
#include "domain/hook/HookPayload.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// One hook event, sent once by the hook tool over the hook socket. Reading does not check the
// version; the server does.
struct HookRequest {
    // The version of every request the system builds.
    static constexpr std::int64_t protocolVersion = 2;

    std::int64_t version = protocolVersion;
    Uuid id;       // fresh per hook run; the acknowledgement and the decision repeat it
    Agent agent{}; // whose hook sent the event
    HookPayload payload;
    HookContext context;
    double deadline = 0; // seconds the hook waits for the decision once the request is written
    std::optional<CursorHookEvent> cursorEvent; // the forwarded Cursor event, for Cursor only
    // The size of the hook's whole input, only when it was over HookPayload::maximumBytes: the
    // payload then carries every text of the input cut to its beginning, enough for a record of
    // the request, or nothing of it, not even an event's name, when even that form was over the
    // limit; the request is never decided.
    std::optional<std::int64_t> inputBytes{};
    // Why the hook could not read its input, only when it could not ("not JSON", "nested too
    // deeply"): the payload then holds nothing of it, not even an event's name, and the request is
    // only recorded, never decided.
    std::optional<std::string> unreadable{};

    // The levels of nesting a request adds around its payload: a server reads requests this much
    // deeper than hook input is read, so that every payload the hook read reaches it.
    static constexpr std::size_t wrappingDepth = 1;

    HookRequest() = default;
    // A request of the current version.
    HookRequest(Uuid requestID, Agent from, HookPayload event, HookContext where, double seconds,
                std::optional<CursorHookEvent> cursor = std::nullopt);

    friend bool operator==(const HookRequest&, const HookRequest&) = default;
};
BOOST_DESCRIBE_STRUCT(HookRequest, (),
                      (version, id, agent, payload, context, deadline, cursorEvent, inputBytes, unreadable))

} // namespace corvane

template <>
struct std::hash<corvane::HookRequest> : corvane::RecordHash<corvane::HookRequest> {};
