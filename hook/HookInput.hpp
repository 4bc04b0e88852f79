#pragma once

#include "domain/hook/HookRequest.hpp"
#include "domain/json/Json.hpp"
#include "hook/HookProcess.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace corvane::hook {

// The hook's input as both agents' roads read it: all of standard input, over 1 MiB with its
// texts cut (readStandardInputCuttingTexts), read as JSON with every value an agent may write
// (HookPayload::document).
struct HookInput {
    // What is said on standard error of input that did not end in time.
    static constexpr std::string_view notEndedLine =
        "Corvane did not decide: the hook's input did not end within the request's deadline.";
    // What is said of input that ended in time but was read whole only after the deadline.
    static constexpr std::string_view readLateLine =
        "Corvane did not decide: the request's deadline passed before the hook had read its input.";

    // The input, or its cut form, as a JSON document; nothing when it could not be read.
    std::optional<json::Json> document;
    // Why the input was not read whole, when it was not for want of room: it, or its cut form, is
    // no JSON that can be read ("not JSON", "nested too deeply"), or it did not end in time
    // ("input did not end in time"; the document then holds what had come, when that was JSON).
    std::optional<std::string> unreadable;
    // The size of the whole input, only when it was over 1 MiB: the document then holds it with
    // its texts cut, or is nothing when even that form was over 1 MiB.
    std::optional<std::size_t> wholeBytes;
    // With no document, the name of the event as far as it could be read from the beginning of
    // the input or its cut form: "hook_event_name", both agents' key for it.
    std::optional<std::string> eventName;
    // How many bytes of input were read.
    std::size_t bytes = 0;

    // The request made of this input as it is sent now, in the run's time: one of input that was
    // not read whole is marked with why (unreadable, or its size) and is only recorded, never
    // decided; and one that would not fit the hook socket's frame is cut to fit and marked with the
    // input's size (HookRequest::withinFrame). Its deadline is what is left of the request's: Corvane
    // starts no countdown that would end after it. One that is only recorded has what is left of
    // the run instead once its deadline has passed with the input; and one whose input was read whole but too
    // late to leave anything of the deadline is marked as read after it (HookRequest::readAfterDeadline), and
    // said so.
    HookRequest forSending(HookRequest request, const RunTime& time) const;
};

// Reads the input until it ends or `until` passes (readStandardInputCuttingTexts); input that did
// not end by then is said so on standard error, in one line.
HookInput readHookInput(std::chrono::steady_clock::time_point until, int input = STDIN_FILENO);

} // namespace corvane::hook
