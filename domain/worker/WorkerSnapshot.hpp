#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Date.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/routing/CodexDesktopPreparation.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "domain/work/DesktopPollTiming.hpp"
#include "domain/work/WorkItem.hpp"
#include "domain/work/WorkQueueSnapshot.hpp"
#include "domain/work/WorkRun.hpp"
#include "domain/work/WorkerPrompt.hpp"

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The whole observable state of the worker side, the answer to every worker command.
// `WorkerSnapshot{.configuration = c, .heartbeat = now}` is the snapshot a freshly built
// continuation engine starts from: nothing known, scanned or queued yet.
struct WorkerSnapshot {
    std::optional<bool> desktopAvailable{}; // the desktop session was interactive at the last refresh
    std::optional<DesktopPollTiming> desktopPollTiming{};
    ContinuationConfiguration configuration;
    std::vector<ContinuationAction> actions{}; // in every state
    Date heartbeat;                            // when this snapshot was handed out
    std::optional<Date> lastScan{};            // the last successful scan of the Codex conversations
    std::optional<std::vector<CodexThreadState>> chats{};
    std::string connection = "Connecting to Codex";
    std::optional<std::string> issue{};
    bool powerAssertion = false; // the Mac is kept awake for unattended continuation
    std::string approvalStatus = "Codex approvals are off";
    std::vector<WorkerPrompt> prompts{};
    std::optional<WorkQueueSnapshot> workQueue{}; // one page of the queue
    std::optional<WorkItem> workAssignment{};     // the task asked for by workAssigned or workCurrent
    std::optional<CursorSnapshot> cursor{};
    std::optional<RoutingSnapshot> routing{};
    std::optional<std::vector<WorkRun>> workHistory{}; // one page of a task's runs
    std::optional<std::vector<NativeQualificationHold>> nativeQualificationHolds{};
    std::optional<std::vector<CodexDesktopPreparation>> codexDesktopPreparations{};
    // How many settled actions, how many chats and how many unsettled actions a bounded snapshot
    // leaves out; absent when none (HistoryBound).
    std::optional<std::int64_t> omittedActions{};
    std::optional<std::int64_t> omittedChats{};
    std::optional<std::int64_t> omittedUnsettledActions{};

    friend bool operator==(const WorkerSnapshot&, const WorkerSnapshot&) = default;
};
BOOST_DESCRIBE_STRUCT(WorkerSnapshot, (),
                      (desktopAvailable, desktopPollTiming, configuration, actions, heartbeat, lastScan,
                       chats, connection, issue, powerAssertion, approvalStatus, prompts, workQueue,
                       workAssignment, cursor, routing, workHistory, nativeQualificationHolds,
                       codexDesktopPreparations, omittedActions, omittedChats, omittedUnsettledActions))

namespace json {
// The generic record form, compiled once in WorkerSnapshot.cpp: the snapshot nests most of the
// model.
template <>
struct Codec<WorkerSnapshot> {
    static Json encode(const WorkerSnapshot& snapshot, const Context& context);
    static WorkerSnapshot decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
