#pragma once

#include "domain/core/Error.hpp"
#include "domain/json/Codec.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

// What a fuzz target holds true of every input; a broken promise stops the run with the input
// saved, like a crash.
namespace corvane::fuzz {

inline void require(bool promise, const char* what) {
    if (promise)
        return;
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// A message that decodes from `body` must encode to text that decodes to the same message.
template <class Message>
void decodeAndRoundTrip(std::string_view body) {
    Message decoded;
    try {
        decoded = json::decodeText<Message>(body);
    } catch (const Error&) {
        return;
    }
    require(json::decodeText<Message>(json::encodeText(decoded)) == decoded,
            "a decoded message encodes to the same message");
}

} // namespace corvane::fuzz
