#pragma once

#include "domain/codex/CodexPatchLifecycle.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/WorkspaceFolder.hpp"
#include "domain/json/JsonFwd.hpp"

#include <optional>
#include <string>
#include <utility>

namespace corvane {

// The walk over a Codex desktop conversation's rollout records, first to last, that looks for the
// target turn's completion with nothing but token accounting after it: every record must be of a
// kind the walk knows and fit the turn structure, the turn must carry a user message and complete
// no later than a second after the check, and no file patch may be left open
// (CodexPatchLifecycle). CodexDesktopStop reads the records and offers them.
class CodexDesktopStopWalk {
public:
    // The conversation's id in lower case, the target turn's id, the conversation's workspace and
    // the time of the check (a completion may lie at most a second after it).
    CodexDesktopStopWalk(std::string conversation, std::string turn, WorkspaceFolder workspace, Date now)
        : conversation_(std::move(conversation))
        , turn_(std::move(turn))
        , workspace_(std::move(workspace))
        , now_(now) {}

    // Offers the next record; false as soon as a record disqualifies the log.
    bool record(const json::Json& record);
    // Whether the records offered so far show the target turn verifiably ended.
    bool stopped() const { return completed_ && !openTurn_ && lifecycle_.isIdle(); }

private:
    struct OpenTurn {
        std::string id;
        std::string root;
    };

    bool admitted(const std::string& type, const json::Json& payload);
    bool evidence(const std::string& type, const json::Json& payload);
    bool eventEvidence(const std::string& kind, const json::Json& payload);
    bool isTargetTurn(const json::Json& payload) const;

    std::string conversation_; // in lower case
    std::string turn_;
    WorkspaceFolder workspace_;
    Date now_;
    std::optional<OpenTurn> openTurn_;
    bool inTargetTurn_ = false;
    bool userInputSeen_ = false;
    std::optional<Date> startedAt_;
    bool completed_ = false;
    CodexPatchLifecycle lifecycle_;
};

} // namespace corvane
