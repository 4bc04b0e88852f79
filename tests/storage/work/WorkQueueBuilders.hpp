#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Targets, items and records of one user's work queue, for the journal's tests.
namespace corvane::testing::workqueue {

inline constexpr std::uint32_t owner = 501;
inline const std::string ownerCodexHome = "/Users/ada/.codex";

Uuid uuid(std::string_view text);

// A task in its first, queued state.
WorkItem item(std::string_view id, std::string thread = "019a6f00-0000-7000-8000-0000000000a1");

// A Codex conversation of the journal's Codex home.
WorkTarget codexTarget(std::string thread = "019a6f00-0000-7000-8000-0000000000a1");

inline const Uuid accountContext = uuid("ACC00000-0000-4000-8000-000000000001");

// A session the system runs through the agent's own program.
WorkTarget nativeTarget(AgentExecutionSurface surface = AgentExecutionSurface::cli);

AgentTargetIdentity cursorIdentity(AgentExecutionSurface surface = AgentExecutionSurface::desktop);

WorkTarget cursorTarget(AgentExecutionSurface surface = AgentExecutionSurface::desktop);

// A Codex conversation named together with its account context.
WorkTarget scopedTarget();

// A record of the journal's owner and Codex home.
WorkQueueJournal::Record record(std::int64_t version, std::vector<WorkItem> items = {});

// The record as one line of the journal.
std::string line(const WorkQueueJournal::Record& journalRecord);

} // namespace corvane::testing::workqueue
