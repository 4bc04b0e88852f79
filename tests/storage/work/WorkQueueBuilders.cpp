/*
 * Builds the sample tasks, targets and journal records that work queue tests share. The plain
 * Codex target is the base: the native, Cursor and scoped variants start from it and replace the
 * fields in which they differ. In each variant the thread is made from the key of the matching
 * reference or identity, so the two describe the same conversation.
 */
#include "tests/storage/work/WorkQueueBuilders.hpp"

#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/json/Codec.hpp"

#include <utility>

namespace corvane::testing::workqueue {

Uuid uuid(std::string_view text) {
    // The text must be a well-formed id, because the parse result is dereferenced without a check.
    return *Uuid::parse(text);
}

WorkItem item(std::string_view id, std::string thread) {
    WorkItem task{.id = uuid(id),
                  .title = "Fix the flaky parser test",
                  .instructions = "Do it carefully and report the evidence.",
                  .thread = ConversationRef::fromKey(thread),
                  .acceptanceCriteria = {"The change is covered by a test"},
                  .checks = {}};
    return task;
}

// Leaves the product, account context and identity unset; the variants below add those they need.
WorkTarget codexTarget(std::string thread) {
    return WorkTarget{.thread = ConversationRef::fromKey(thread),
                      .name = std::nullopt,
                      .executable = "/usr/local/bin/codex",
                      .codexHome = ownerCodexHome,
                      .owner = owner,
                      .workspace = "/Users/ada/app"};
}

WorkTarget nativeTarget(AgentExecutionSurface surface) {
    // The account context and session id are fixed, so two of these references differ by their
    // surface alone.
    const NativeSessionReference reference{AgentProduct::codex, surface, accountContext,
                                           uuid("5E500000-0000-4000-8000-000000000001")};
    WorkTarget target = codexTarget(reference.key());
    target.codexHome = "/Users/ada/.codex-native";
    target.accountContextID = accountContext;
    target.product = AgentProduct::codex;
    return target;
}

AgentTargetIdentity cursorIdentity(AgentExecutionSurface surface) {
    return AgentTargetIdentity{.provider = AgentProvider::cursor,
                               .surface = surface,
                               .accountID = "user_01HZY",
                               .conversationID = "3b0d5c9e-7a51-4c57-9a43-2f6f0e0c1d2a",
                               .owner = owner,
                               .workspace = "/Users/ada/app",
                               .dataRoot = "/Users/ada/Library/Application Support/Cursor",
                               .executable = "/Applications/Cursor.app/Contents/MacOS/Cursor"};
}

WorkTarget cursorTarget(AgentExecutionSurface surface) {
    // The key and the identity field come from the same value. The executable is copied as well,
    // since the base target names the codex program; owner and workspace already agree.
    const AgentTargetIdentity identity = cursorIdentity(surface);
    WorkTarget target = codexTarget(identity.key());
    target.executable = identity.executable;
    target.identity = identity;
    return target;
}

WorkTarget scopedTarget() {
    const ScopedCodexThread scoped =
        ScopedCodexThread::make(accountContext, *Uuid::parse("019A6F00-0000-7000-8000-0000000000B1"));
    WorkTarget target = codexTarget(scoped.key());
    target.codexHome = "/Users/ada/.codex-work";
    target.accountContextID = accountContext;
    // Filled in last because it copies the workspace, Codex home and executable from the target.
    // Setting codexHome after this would leave dataRoot with the old folder.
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

// The version is left to the caller, so a test can also build records of versions other than the
// current one.
WorkQueueJournal::Record record(std::int64_t version, std::vector<WorkItem> items) {
    return WorkQueueJournal::Record{
        .version = version, .owner = owner, .codexHome = ownerCodexHome, .items = std::move(items)};
}

// One record to a line, ended by a line feed, so that results can be joined into a journal's text.
std::string line(const WorkQueueJournal::Record& journalRecord) {
    return json::encodeText(journalRecord) + "\n";
}

} // namespace corvane::testing::workqueue
