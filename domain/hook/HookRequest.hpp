#pragma once

#include "domain/approval/Agent.hpp"
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/hook/CursorHookEvent.hpp"
#include "domain/hook/HookContext.hpp"
#include "domain/hook/HookPayload.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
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
    // The size of the hook's whole input, only when the request does not carry it whole for its
    // size: when the input was over HookPayload::maximumBytes, or when the request that carries
    // it would have been over the hook socket's frame (withinFrame). The request then carries
    // every text of it cut to its beginning, enough for a record of the request, or less of it:
    // for input over the limit whose cut form was over it too, nothing but its event's name where
    // that could be read; the request is never decided.
    std::optional<std::int64_t> inputBytes{};
    // Why the hook could not read its input whole, only when it could not: "not JSON", "nested
    // too deeply", or "input did not end in time". The payload then holds nothing of it but its
    // event's name where that could be read, or what had come of input that did not end, where
    // that was JSON; the request is only recorded, never decided.
    std::optional<std::string> unreadable{};
    // What the agent asked, only on a request cut to fit the hook socket's frame (withinFrame):
    // the summary and the whole command made of the request before the cut, which its record
    // shows where what the cut leaves no longer holds them (a command goes with the tool input).
    std::optional<HookRequestSummary::Summary> summary{};
    // Set by a hook that, after an allow, says whether it passed the answer on (HookReceipt), so
    // that Corvane records what the agent got; an older hook leaves it out.
    std::optional<bool> sendsReceipt{};
    // Set on a request whose input the hook read whole only after the request's deadline had
    // passed: it is only recorded, as left to the user for that, never decided.
    std::optional<bool> readAfterDeadline{};

    // The levels of nesting a request adds around its payload: a server reads requests this much
    // deeper than hook input is read, so that every payload the hook read reaches it.
    static constexpr std::size_t wrappingDepth = 1;

    HookRequest() = default;
    // A request of the current version.
    HookRequest(Uuid requestID, Agent from, HookPayload event, HookContext where, double seconds,
                std::optional<CursorHookEvent> cursor = std::nullopt);

    // Whether the request carries the hook's input whole, as it was read.
    bool readWhole() const { return !inputBytes && !unreadable; }
    // Whether the request may be decided: its input was read whole, and within its deadline.
    bool decidable() const { return readWhole() && !readAfterDeadline.value_or(false); }

    // The summary of what the request asks: the one its payload gives, so that what is decided is
    // always told by what it asks; on a request that is only recorded, where its payload no longer
    // tells it, the one it carries, on one line within a summary's bounds, if that is one of its
    // tool's (HookRequestSummary::summaryWithCarried).
    HookRequestSummary::Summary asked() const;

    // The most bytes kept of each text of a request that is only recorded (an input over the
    // limit, a request cut to fit a frame, one the server had no room for): enough for what its
    // record shows of it (a short summary, a folder's name), not a whole file's content.
    static constexpr std::size_t keptTextBytes = 4096;

    // Room kept in a frame for the deadline's text to grow: the hook client rewrites the deadline
    // with the time left of it each time it sends the request again (117.94988123456789 for 118).
    static constexpr std::size_t deadlineRoom = 32;

    // The request as it fits one frame of the hook socket (hookframe::maximumBytes once encoded,
    // less deadlineRoom): itself when it fits. Otherwise it is cut until it fits, and, unless it is
    // marked already, marked with `inputBytes`, the size of the input it was made of, so that it is
    // only recorded: first every text of it is cut to its first keptTextBytes bytes, then, where
    // that is not enough, its payload loses the tool input and its Cursor event everything but the
    // event's name and ids as well. The cut request carries what it asked (`summary`, its text too
    // cut to keptTextBytes), as the request gave it before the cut.
    HookRequest withinFrame(std::size_t inputBytes) const;

    friend bool operator==(const HookRequest&, const HookRequest&) = default;
};
BOOST_DESCRIBE_STRUCT(HookRequest, (),
                      (version, id, agent, payload, context, deadline, cursorEvent, inputBytes, unreadable,
                       summary, sendsReceipt, readAfterDeadline))

} // namespace corvane

template <>
struct std::hash<corvane::HookRequest> : corvane::RecordHash<corvane::HookRequest> {};
