#include "domain/hook/HookRequest.hpp"

#include "domain/hook/HookFrame.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/json/JsonTextCutter.hpp"
#include "domain/text/Graphemes.hpp"

#include <cstdint>
#include <string>
#include <utility>

namespace corvane {
namespace {

// The most bytes of a request that is sent.
constexpr std::size_t frameBytes = hookframe::maximumBytes - HookRequest::deadlineRoom;

// The request with every text of it cut to HookRequest::keptTextBytes.
HookRequest withTextsCut(const HookRequest& request) {
    json::JsonTextCutter cutter(HookRequest::keptTextBytes);
    cutter.feed(json::encodeText(request));
    constexpr json::ParseOptions parsing{.maximumDepth =
                                             HookPayload::parsing.maximumDepth + HookRequest::wrappingDepth};
    return json::decode<HookRequest>(json::parse(cutter.take(), parsing));
}

bool fitsFrame(const HookRequest& request) {
    return json::encodeText(request).size() <= frameBytes;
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

HookRequestSummary::Summary HookRequest::asked() const {
    if (readWhole())
        return HookRequestSummary::summaryWithRest(payload.toolName, payload.toolInput);
    return HookRequestSummary::summaryWithCarried(payload.toolName, payload.toolInput, summary,
                                                  keptTextBytes);
}

HookRequest HookRequest::withinFrame(std::size_t inputSize) const {
    if (fitsFrame(*this))
        return *this;
    HookRequest marked = *this;
    if (marked.readWhole())
        marked.inputBytes = static_cast<std::int64_t>(inputSize);
    // What it asked is taken before anything of it is cut, and kept beside what is cut. Its whole
    // command is bounded already; its text, of at most 120 characters, may still be long.
    HookRequestSummary::Summary asked = this->asked();
    asked.text = text::graphemePrefixWithinBytes(asked.text, keptTextBytes);
    marked.summary.reset();
    HookRequest cut = withTextsCut(marked);
    cut.summary = asked;
    if (fitsFrame(cut))
        return cut;
    // What fills it is no text (numbers, flags, keys): what names the request is all it keeps, in
    // texts that are cut, beside what it asked, and so fits whatever the input.
    marked.payload.toolInput.reset();
    if (marked.cursorEvent) {
        const CursorHookEvent& event = *marked.cursorEvent;
        marked.cursorEvent = CursorHookEvent(event.hookEventName, event.conversationID, event.generationID);
    }
    cut = withTextsCut(marked);
    cut.summary = std::move(asked);
    return cut;
}

} // namespace corvane
