#include "domain/hook/HookRequest.hpp"

#include <utility>

namespace corvane {

HookRequest::HookRequest(Uuid requestID, Agent from, HookPayload event, HookContext where, double seconds,
                         std::optional<CursorHookEvent> cursor)
    : id(requestID)
    , agent(from)
    , payload(std::move(event))
    , context(std::move(where))
    , deadline(seconds)
    , cursorEvent(std::move(cursor)) {}

} // namespace corvane
