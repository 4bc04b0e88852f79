#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/cursor/CursorRegistryState.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>

namespace corvane {

// Writes a registry state as its JSON text, byte for byte what json::encodeText gives, but keeps
// the text of every chat observation from one call to the next: an observation equal to the one
// last written under its chat key is copied, not encoded again. A hook changes one chat, so a save
// costs the encoding of that chat and the rest of the state, however many chats the registry holds.
class CursorRegistryEncoder {
public:
    std::string encode(const CursorRegistryState& state);
    // encode() into `text`, replacing what it held: a text kept from one call to the next keeps
    // its memory, so that a large registry is not written into freshly allocated pages each time.
    void encode(const CursorRegistryState& state, std::string& text);
    // The size in bytes of encode(state), counted without putting the text together.
    std::size_t size(const CursorRegistryState& state);

private:
    struct EncodedSession {
        CursorSessionObservation observation;
        std::string text;
    };
    using Sessions = std::unordered_map<ConversationRef, EncodedSession>; // by chat

    // Where an encoding goes: the text, or only its length when `text` is null.
    struct Output {
        std::string* text = nullptr;
        std::size_t size = 0;

        void append(std::string_view bytes);
    };

    void write(const CursorRegistryState& state, Output& output);
    // Writes the sessions as a JSON array and keeps the text of each for the next call, and only
    // of those: chats that left the state are forgotten.
    void writeSessions(const std::vector<CursorSessionObservation>& sessions, Output& output);

    Sessions sessions_;
};

} // namespace corvane
