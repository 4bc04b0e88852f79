#include "domain/hook/HookRequest.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/json/JsonTextCutter.hpp"

#include <string>
#include <utility>

namespace corvane {
namespace {

// The most bytes of a request that is sent.
constexpr std::size_t frameBytes = hookframe::maximumBytes - HookRequest::deadlineRoom;

// The request with every text of it cut to HookRequest::keptTextBytes, and the size of that form.
std::pair<HookRequest, std::size_t> withTextsCut(const HookRequest& request) {
    json::JsonTextCutter cutter(HookRequest::keptTextBytes);
    cutter.feed(json::encodeText(request));
    const std::string cut = cutter.take();
    constexpr json::ParseOptions parsing{.maximumDepth =
                                             HookPayload::parsing.maximumDepth + HookRequest::wrappingDepth};
    return {json::decode<HookRequest>(json::parse(cut, parsing)), cut.size()};
}

} // namespace

HookRequest::HookRequest(Uuid requestID, Agent from, HookPayload event, HookContext where, double seconds,
                         std::optional<CursorHookEvent> cursor)
    : id(requestID)
    , agent(from)
    , payload(std::move(event))
    , context(std::move(where))
    , deadline(seconds)
    , cursorEvent(std::move(cursor)) {}

HookRequest HookRequest::withinFrame(std::size_t inputSize) const {
    if (json::encodeText(*this).size() <= frameBytes)
        return *this;
    HookRequest marked = *this;
    if (marked.readWhole())
        marked.inputBytes = static_cast<std::int64_t>(inputSize);
    auto [cut, bytes] = withTextsCut(marked);
    if (bytes <= frameBytes)
        return cut;
    // What fills it is no text (numbers, flags, keys): what names the request is all it keeps, in
    // texts that are cut, and so fits whatever the input.
    marked.payload.toolInput.reset();
    if (marked.cursorEvent) {
        const CursorHookEvent& event = *marked.cursorEvent;
        marked.cursorEvent = CursorHookEvent(event.hookEventName, event.conversationID, event.generationID);
    }
    return withTextsCut(marked).first;
}

} // namespace corvane
