#pragma once

#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkReport.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The one message a dispatch sends: which task the agent works on, where, under which criteria
// and checks, and how it reports (through the reporter command, a pending report file where the
// agent's permissions allow one, or a result block in its final answer), ending with the run
// receipt that ties the final answer to the run. Agents read it as a protocol, so every text is
// fixed. Pure.
class AssignmentPrompt {
public:
    // `reporter`: the absolute path of the program agents run with "--worker-work-report";
    // `supportFolder`: the folder that holds the work queue's journal, under which the pending
    // report files of Cursor and native runs live.
    AssignmentPrompt(std::string reporter, std::filesystem::path supportFolder);

    // The prompt for the run `runID` of `task` sent to `target`; the account context id, when
    // given, goes into the report schema. Throws what encoding the report schema throws.
    std::string text(const WorkItem& task, const WorkTarget& target, const Uuid& runID,
                     const std::optional<Uuid>& accountContextID) const;

    // The report an agent fills in: the task's criteria all listed, every check failed with no
    // evidence (a command check's exit code -1), an empty checkpoint, sequence 1, not final.
    static WorkReport schema(const WorkItem& task, const Uuid& runID,
                             const std::optional<Uuid>& accountContextID);

    // The text a POSIX shell reads as exactly `word`: as it is when it holds only characters of
    // [A-Za-z0-9/._+-], else single-quoted (a quote inside written as '\'').
    static std::string shellWord(std::string_view word);

private:
    std::string reporter_;
    std::filesystem::path supportFolder_;
};

} // namespace corvane
