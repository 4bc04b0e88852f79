#pragma once

#include "domain/cursor/CursorRegistryState.hpp"

#include <string>
#include <unordered_map>

namespace corvane {

// Writes a registry state as its JSON text, byte for byte what json::encodeText gives, but keeps
// the text of every chat observation from one call to the next: an observation equal to the one
// last written under its chat key is copied, not encoded again. A hook changes one chat, so a save
// costs the encoding of that chat and the rest of the state, however many chats the registry holds.
class CursorRegistryEncoder {
public:
    std::string encode(const CursorRegistryState& state);

private:
    struct EncodedSession {
        CursorSessionObservation observation;
        std::string text;
    };
    using Sessions = std::unordered_map<std::string, EncodedSession>; // by chat key

    // Appends the sessions as a JSON array and keeps the text of each for the next call, and only
    // of those: chats that left the state are forgotten.
    void appendSessions(std::string& text, const std::vector<CursorSessionObservation>& sessions);

    Sessions sessions_;
};

} // namespace corvane
