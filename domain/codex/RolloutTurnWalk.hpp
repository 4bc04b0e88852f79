#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The walk over a rollout's tail, first line to last, that builds the state of its latest turn:
// its id and root, start and finish times, phase, user messages and final answer. The session
// logs' reader reads the tail and offers the records that may matter.
class RolloutTurnWalk {
public:
    // Fills `state`, which must outlive the walk; `evidence` tells whether the tail already
    // showed a complete turn (a usage-limit stop does).
    RolloutTurnWalk(CodexThreadState& state, bool evidence)
        : state_(state)
        , evidence_(evidence) {}

    // Whether the records offered so far show a turn's start or completion.
    bool evidence() const { return evidence_; }

    // Offers one record and its payload object.
    void record(const json::Json& record, const json::Json& payload);

    // The texts of message content entries whose "type" is "input_text" or "output_text" and
    // whose "text" is text, in order; other entries are passed over.
    static std::vector<std::string> messageTexts(const json::Json& entries);

private:
    void responseItem(const json::Json& payload);
    void taskStarted(const json::Json& record, const json::Json& payload);
    void taskComplete(const json::Json& record, const json::Json& payload);
    void userMessage(std::string text);

    CodexThreadState& state_;
    bool evidence_;
    std::optional<std::string> turn_;
    std::optional<std::string> root_;
    std::optional<Date> start_;
};

} // namespace corvane
