#pragma once

#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/HandoffRecord.hpp"
#include "domain/routing/RouteDecision.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace corvane {

// The small rules every stage of a dispatch judges by. Pure; any executor.
namespace dispatchRules {

// Whether a workspace a chat reported is `workspace` (a resolved path). Only an absolute path can name it: a
// relative text would be resolved against whatever folder this process runs in, so text from an
// agent would decide which folder is compared. Resolves symbolic links on the file system.
bool reportsWorkspace(const std::optional<std::string>& observed, const std::string& workspace);

// The task's enrolled target: the first target on exactly this chat, or null. Points into the
// queue.
const WorkTarget* enrolledTarget(const WorkQueueSnapshot& queue, const ConversationRef& thread);

// Whether some run of the task records the handoff.
bool recordsHandoff(const WorkItem& task, const HandoffRecord& handoff);

// Whether `other` occupies the account while `task` is dispatched: another task, running,
// validating or under review, whose last run is on the account.
bool occupiesAccount(const WorkItem& other, const WorkItem& task, const Uuid& account);

// Whether a continuation that may still run counts against the account: one without an account
// counts against every account.
bool continuationOccupies(const ContinuationAction& continuation, const Uuid& account);

// How well the target suits the task for the router: for a task that needs the desktop, 100 on a
// GUI-qualified target and 0 elsewhere; otherwise 20 on a command-line target and 10 elsewhere.
std::int64_t fit(const WorkItem& task, const WorkTarget& target);

// Whether a source chat that a task leaves never took it up: idle, and the task never sent, or its
// last send proven unsent (waiting again without a submission time). Such a source needs no
// proof that it stopped.
bool sourceSettled(const WorkItem& task, const CodexWorkState& source);

// Whether the target may take the task's next send at all: a surface the task was approved for,
// and for a bounded test still sending, the target approved for its next step.
bool offersNextSend(const WorkItem& task, const WorkTarget& target);

// Why the router found no route: the smallest of its refusals in text order, else its reason.
std::string noRouteReason(const RouteDecision& decision);

} // namespace dispatchRules
} // namespace corvane
