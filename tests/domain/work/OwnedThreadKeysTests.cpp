/*
 * Checks which conversation keys ownedThreadKeys derives from a queue snapshot and a Codex home. A
 * target contributes its own thread key and, when it is a Codex desktop chat of that home with a
 * matching account, the other spelling of the same chat: bare id or account-scoped key. Work items
 * contribute their thread and origin thread while they are unfinished. The target tests go through
 * keysOf, which wraps one target in an otherwise empty queue, and the item test builds its queue
 * directly.
 */
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/work/OwnedThreadKeys.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::ownedThreadKeysTests {
namespace {

using samples::uuid;
using ::testing::UnorderedElementsAre;

// Serves both as the target's home and as the default home asked about, so the two match unless a
// test passes another.
const std::string home = "/home/ada/.codex";
const std::string chat = "019a6f00-0000-7000-8000-0000000000a1";

// Builds the target that qualifies for a second spelling when it has an account; the other tests
// copy it and spoil one property. Its identity and product stay at their defaults.
WorkTarget desktopTarget(std::string thread, std::optional<Uuid> account) {
    WorkTarget target{.thread = ConversationRef::fromKey(thread),
                      .name = std::nullopt,
                      .executable = "/usr/bin/codex",
                      .codexHome = home,
                      .owner = 1000,
                      .workspace = "/srv/app"};
    target.accountContextID = account;
    return target;
}

// The key texts of the chats the queue owns.
std::vector<std::string> keysOf(WorkTarget target, std::string_view codexHome = home) {
    WorkQueueSnapshot queue;
    queue.targets = {std::move(target)};
    std::vector<std::string> keys;
    for (const ConversationRef& owned : ownedThreadKeys(queue, codexHome))
        keys.push_back(owned.key());
    return keys;
}

// Works in both directions: a key scoped to account 7 adds the bare id, and a bare id adds the
// scoped key. The upper-case id is returned as it was written, while the scoped key derived from
// it equals the one made from the lower-case id.
TEST(OwnedThreadKeys, ownsADesktopChatOfThisHomeUnderBothSpellings) {
    const std::string scoped = ScopedCodexThread::make(uuid(7), CodexConversationReference{chat}).key();
    EXPECT_THAT(keysOf(desktopTarget(scoped, uuid(7))), UnorderedElementsAre(scoped, chat));
    EXPECT_THAT(keysOf(desktopTarget("019A6F00-0000-7000-8000-0000000000A1", uuid(7))),
                UnorderedElementsAre("019A6F00-0000-7000-8000-0000000000A1", scoped));
}

TEST(OwnedThreadKeys, addsNothingBeyondTheThreadForOtherTargets) {
    // The scope names account 7's neighbour, 8, while the target below runs under 7. The mismatch
    // must not yield the bare id.
    const std::string scopedElsewhere =
        ScopedCodexThread::make(uuid(8), CodexConversationReference{chat}).key();
    WorkTarget cursor = desktopTarget(chat, uuid(7));
    cursor.identity.emplace();
    cursor.identity->provider = AgentProvider::cursor;
    WorkTarget cli = desktopTarget(
        NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli, uuid(7), uuid(9)}.key(),
        uuid(7));
    WorkTarget claude = desktopTarget(chat, uuid(7));
    claude.product = AgentProduct::claudeCode;

    const std::pair<const char*, WorkTarget> cases[] = {
        {"a key scoped to another account", desktopTarget(scopedElsewhere, uuid(7))},
        {"no account context", desktopTarget(chat, std::nullopt)},
        {"a Cursor identity", cursor},
        {"a command-line session", cli},
        {"another product", claude},
    };
    // Comparing with exactly one element also catches duplicates, because UnorderedElementsAre
    // checks the number of keys.
    for (const auto& [name, target] : cases)
        EXPECT_THAT(keysOf(target), UnorderedElementsAre(target.thread.key())) << name;
    // The other home begins with the target's whole path, so a prefix comparison would wrongly
    // match; the homes have to be equal.
    EXPECT_THAT(keysOf(desktopTarget(chat, uuid(7)), "/home/ada/.codex-other"), UnorderedElementsAre(chat));
}

TEST(OwnedThreadKeys, keepsTheThreadsOfUnfinishedTasksOnly) {
    WorkQueueSnapshot queue;
    WorkItem running = samples::item(1, "thread-running", WorkState::running);
    // An origin thread different from the item's own shows that one running item can own two
    // chats. The completed item adds none.
    running.originThread = ConversationRef::fromKey("thread-origin");
    queue.items = {running, samples::item(2, "thread-done", WorkState::completed)};
    EXPECT_THAT(ownedThreadKeys(queue, home),
                UnorderedElementsAre(ConversationRef::fromKey("thread-running"),
                                     ConversationRef::fromKey("thread-origin")));
}

} // namespace
} // namespace corvane::testing::ownedThreadKeysTests
