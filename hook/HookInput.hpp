#pragma once

#include "domain/hook/HookRequest.hpp"
#include "domain/json/Json.hpp"

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>

namespace corvane::hook {

// The hook's input as both agents' roads read it: all of standard input, over 1 MiB with its
// texts cut (readStandardInputCuttingTexts), read as JSON with every value an agent may write
// (HookPayload::document).
struct HookInput {
    // The input, or its cut form, as a JSON document; nothing when it could not be read.
    std::optional<json::Json> document;
    // Why the input, or its cut form, is no JSON that can be read: "not JSON" or "nested too
    // deeply".
    std::optional<std::string> unreadable;
    // The size of the whole input, only when it was over 1 MiB: the document then holds it with
    // its texts cut, or is nothing when even that form was over 1 MiB.
    std::optional<std::size_t> wholeBytes;

    // Whether the document holds the whole input as it came.
    bool whole() const { return document && !wholeBytes; }

    // Marks a request made of input that was not read whole with why (unreadable, or its size):
    // such a request is only recorded, never decided.
    void markUnread(HookRequest& request) const;
};

HookInput readHookInput(std::FILE* input = stdin);

} // namespace corvane::hook
