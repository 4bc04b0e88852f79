/*
 * Reads the hook's input into a HookInput, then fits a request to what was read and to the time
 * left. readHookInput settles the document, the reason for a failure and the event name;
 * forSending later copies the reason and size onto the request and shortens its deadline.
 */
#include "hook/HookInput.hpp"

#include "domain/hook/HookPayload.hpp"
#include "domain/json/JsonError.hpp"
#include "domain/json/JsonText.hpp"
#include "hook/HookProcess.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace corvane::hook {
namespace {

constexpr std::string_view notEnded = "input did not end in time";

} // namespace

HookRequest HookInput::forSending(HookRequest request, const RunTime& time) const {
    request.unreadable = unreadable;
    if (wholeBytes)
        request.inputBytes = static_cast<std::int64_t>(*wholeBytes);
    // Taken once, so the late mark and the deadline below rest on the same reading of the clock.
    const double left = time.requestLeft();
    if (request.readWhole() && left <= 0) {
        request.readAfterDeadline = true;
        tellWhy(readLateLine);
    }
    // One that is only recorded waits for Corvane's word within its deadline while some of that
    // is left, and within what is left of the run once it has passed.
    if (request.decidable())
        request.deadline = std::min(request.deadline, left);
    else if (left > 0)
        request.deadline = std::min(request.deadline, time.runLeft());
    else
        request.deadline = time.runLeft();
    return request.withinFrame(bytes);
}

HookInput readHookInput(std::chrono::steady_clock::time_point until, int input) {
    CutInput read = readStandardInputCuttingTexts(until, input);
    HookInput result{.document = std::nullopt,
                     .unreadable = std::nullopt,
                     .wholeBytes = read.wholeBytes,
                     .eventName = std::nullopt,
                     .bytes = read.wholeBytes.value_or(read.bytes.size())};
    // A bare beginning is not parsed and gets no reason here; wholeBytes already tells that it was
    // too large.
    if (!read.beginningOnly) {
        try {
            result.document = HookPayload::document(read.bytes);
        } catch (const json::NestedTooDeeply&) {
            result.unreadable = "nested too deeply";
        } catch (const json::DecodingError&) {
            result.unreadable = "not JSON";
        }
    }
    if (!result.document)
        result.eventName = json::leadingText(read.bytes, "hook_event_name");
    // Comes after parsing because input broken off midway is usually no JSON either: running out
    // of time replaces that reason, while a document that did parse is kept.
    if (!read.ended) {
        result.unreadable = std::string(notEnded);
        tellWhy(HookInput::notEndedLine);
    }
    return result;
}

} // namespace corvane::hook
