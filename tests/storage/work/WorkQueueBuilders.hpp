#pragma once

#include "domain/json/Codec.hpp"
#include "domain/routing/NativeSessionReference.hpp"
#include "domain/routing/ScopedCodexThread.hpp"
#include "storage/work/WorkQueueJournal.hpp"

#include <string>
#include <vector>

// Targets, items and records of one user's work queue, for the journal's tests.
namespace corvane::testing::workqueue {

inline constexpr std::uint32_t owner = 501;
inline const std::string codexHome = "/Users/ada/.codex";

inline Uuid uuid(std::string_view text) {
    return *Uuid::parse(text);
}

// A task in its first, queued state.
inline WorkItem item(std::string_view id, std::string thread = "019a6f00-0000-7000-8000-0000000000a1") {
    WorkItem task{.id = uuid(id),
                  .title = "Fix the flaky parser test",
                  .instructions = "Do it carefully and report the evidence.",
                  .thread = std::move(thread),
                  .acceptanceCriteria = {"The change is covered by a test"},
                  .checks = {}};
    return task;
}

// A Codex conversation of the journal's Codex home.
inline WorkTarget codexTarget(std::string thread = "019a6f00-0000-7000-8000-0000000000a1") {
    return WorkTarget{.thread = std::move(thread),
                      .name = std::nullopt,
                      .executable = "/usr/local/bin/codex",
                      .codexHome = codexHome,
                      .owner = owner,
                      .workspace = "/Users/ada/app"};
}

inline const Uuid accountContext = uuid("ACC00000-0000-4000-8000-000000000001");

// A session the system runs through the agent's own program.
inline WorkTarget nativeTarget(AgentExecutionSurface surface = AgentExecutionSurface::cli) {
    const NativeSessionReference reference{AgentProduct::codex, surface, accountContext,
                                           uuid("5E500000-0000-4000-8000-000000000001")};
    WorkTarget target = codexTarget(reference.key());
    target.codexHome = "/Users/ada/.codex-native";
    target.accountContextID = accountContext;
    target.product = AgentProduct::codex;
    return target;
}

inline AgentTargetIdentity cursorIdentity(AgentExecutionSurface surface = AgentExecutionSurface::desktop) {
    return AgentTargetIdentity{.provider = AgentProvider::cursor,
                               .surface = surface,
                               .accountID = "user_01HZY",
                               .conversationID = "3b0d5c9e-7a51-4c57-9a43-2f6f0e0c1d2a",
                               .owner = owner,
                               .workspace = "/Users/ada/app",
                               .dataRoot = "/Users/ada/Library/Application Support/Cursor",
                               .executable = "/Applications/Cursor.app/Contents/MacOS/Cursor"};
}

inline WorkTarget cursorTarget(AgentExecutionSurface surface = AgentExecutionSurface::desktop) {
    const AgentTargetIdentity identity = cursorIdentity(surface);
    WorkTarget target = codexTarget(identity.key());
    target.executable = identity.executable;
    target.identity = identity;
    return target;
}

// A Codex conversation named together with its account context.
inline WorkTarget scopedTarget() {
    const ScopedCodexThread scoped =
        ScopedCodexThread::make(accountContext, "019A6F00-0000-7000-8000-0000000000B1");
    WorkTarget target = codexTarget(scoped.key());
    target.codexHome = "/Users/ada/.codex-work";
    target.accountContextID = accountContext;
    target.identity = AgentTargetIdentity{.provider = AgentProvider::codex,
                                          .surface = AgentExecutionSurface::desktop,
                                          .accountID = "acct-work",
                                          .conversationID = scoped.nativeID,
                                          .owner = owner,
                                          .workspace = target.workspace,
                                          .dataRoot = target.codexHome,
                                          .executable = target.executable};
    return target;
}

// A record of the journal's owner and Codex home.
inline WorkQueueJournal::Record record(std::int64_t version, std::vector<WorkItem> items = {}) {
    return WorkQueueJournal::Record{
        .version = version, .owner = owner, .codexHome = codexHome, .items = std::move(items)};
}

// The record as one line of the journal.
inline std::string line(const WorkQueueJournal::Record& journalRecord) {
    return json::encodeText(journalRecord) + "\n";
}

} // namespace corvane::testing::workqueue
