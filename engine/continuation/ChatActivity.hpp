#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Uuid.hpp"
#include "engine/continuation/ContinuationEngineState.hpp"

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// The conversations of the last discovery, and what they and the sends in flight occupy: the
// workspaces a due send must find free. Touched only on the engine's strand.
class ChatActivity {
public:
    // The canonical forms of workspaces, by their text as written.
    using CanonicalWorkspaces = std::unordered_map<std::string, std::string>;

    explicit ChatActivity(const ContinuationEngineState& state)
        : state_(state) {}
    ChatActivity(const ChatActivity&) = delete;
    ChatActivity& operator=(const ChatActivity&) = delete;

    const std::vector<CodexThreadState>& chats() const { return chats_; }
    // Replaces the conversations with those of a new discovery.
    void observe(std::vector<CodexThreadState> chats) { chats_ = std::move(chats); }

    // Whether another conversation that may be working, or another send still in flight,
    // occupies the workspace of the conversation about to receive the action `excluding`. A pure
    // comparison of the canonical forms given, made off the strand beforehand (making a path
    // canonical looks at the files); a workspace without one (met after they were made) counts as
    // occupied, so that the action waits for the next look.
    bool workspaceBusy(const CodexThreadState& conversation, const Uuid& excluding,
                       const CanonicalWorkspaces& canonical) const;
    // The workspaces, as written, that workspaceBusy() compares for the conversation now.
    std::vector<std::string> comparedWorkspaces(const CodexThreadState& conversation,
                                                const Uuid& excluding) const;

private:
    // Calls `rival` with the workspace of each other conversation that may be working and each
    // other send in flight that could share the conversation's workspace (nothing when it is
    // unknown), until it answers true; whether one did.
    bool anyRival(const CodexThreadState& conversation, const Uuid& excluding,
                  const std::function<bool(const std::optional<std::string>&)>& rival) const;

    const ContinuationEngineState& state_;
    std::vector<CodexThreadState> chats_;
};

} // namespace corvane
