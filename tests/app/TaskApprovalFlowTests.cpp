// The task approval flow's derived values, from the account that would serve the task, the
// queue's Cursor policy or the queue's own configuration, and its review payload and Back steps.

#include "app/TaskApprovalFlow.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>

namespace corvane::taskApprovalFlowTests {

using samples::account;
using samples::uuid;

// The thread text decides how the account can be found: a native reference key names an account
// itself, while plain text such as "chat" leaves the lookup to the item's identity, the queue's
// targets or the observed chats.
WorkItem task(std::string thread) {
    WorkItem item;
    item.id = uuid(900);
    item.title = "Fix the build";
    item.thread = ConversationRef::fromKey(thread);
    return item;
}

// A snapshot whose routing holds the accounts, with the queue configuration when given.
WorkerSnapshot snapshotWith(std::vector<AccountContext> accounts,
                            std::optional<WorkQueueConfiguration> queue = std::nullopt) {
    WorkerSnapshot snapshot;
    snapshot.configuration.executable = "/usr/bin/codex";
    snapshot.configuration.codexHome = "/home/me/.codex";
    // Routing is engaged even when the accounts are empty, so a snapshot with no accounts still
    // differs from having no snapshot at all.
    snapshot.routing = RoutingSnapshot{};
    snapshot.routing->accounts = std::move(accounts);
    // Without a configuration the work queue stays disengaged. A test that goes on to push targets
    // through workQueue must therefore pass one, if only a default one, before it dereferences the
    // optional.
    if (queue) {
        snapshot.workQueue = WorkQueueSnapshot{};
        snapshot.workQueue->configuration = *queue;
    }
    return snapshot;
}

WorkTarget target(std::string thread, Uuid accountContextID) {
    WorkTarget enrolled;
    enrolled.thread = ConversationRef::fromKey(thread);
    enrolled.accountContextID = accountContextID;
    return enrolled;
}

// The four values a refresh derives, held together so that one comparison covers them and a wrong
// combination cannot pass unnoticed.
struct Derived {
    std::string cap;
    WorkAllowanceCapWindow window;
    bool verified;
    bool requiresSetup;
    friend bool operator==(const Derived&, const Derived&) = default;
};

// Reads the values as they stand, so it has to follow the refresh whose result is being checked.
Derived derived(const TaskApprovalFlow& flow) {
    return {flow.cap.get(), flow.capWindow.get(), flow.subscriptionVerified.get(), flow.requiresSetup.get()};
}

TEST(TaskApprovalFlow, TheCapComesFromTheServingAccountTheCursorPolicyOrTheQueue) {
    constexpr auto allWindows = WorkAllowanceCapWindow::allWindows;
    // The key carries uuid(1), the id of account(1), so that account serves the task wherever the
    // snapshot lists it.
    const std::string reference =
        NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli, uuid(1), uuid(2)}.key();
    AccountContext weeklyCapped = account(1);
    // A week is 7 x 24 x 60 = 10080 minutes. The window follows from the first cap's duration:
    // 10080 gives weekly, while the sample's 300 minutes gives allWindows.
    weeklyCapped.budget.caps.front().durationMinutes = 10080;
    weeklyCapped.budget.caps.front().percent = 12.5;
    // An account with no caps is still verified, but the cap text comes out empty, and that alone
    // makes the flow require setup.
    AccountContext uncapped = account(1);
    uncapped.budget.caps.clear();
    // Read when no account serves the task. The last case lists no accounts, so 40 becomes "40.0"
    // and the weekly window and the verification come from here too.
    WorkQueueConfiguration capped;
    capped.maximumUsedPercent = 40;
    capped.capWindow = WorkAllowanceCapWindow::weekly;
    capped.subscriptionOnlyVerified = true;

    struct Case {
        const char* name;
        AgentProduct product;
        std::optional<WorkerSnapshot> snapshot;
        Derived expected;
    };
    // Without a snapshot Codex has no cap to show, while Cursor starts from a policy of 50
    // percent. Neither is verified, so both still require setup.
    const Case cases[] = {
        {"no snapshot", AgentProduct::codex, std::nullopt, {"", allWindows, false, true}},
        {"Cursor's default policy", AgentProduct::cursor, std::nullopt, {"50.0", allWindows, false, true}},
        {"a 300-minute first cap",
         AgentProduct::codex,
         snapshotWith({account(1)}),
         {"80.0", allWindows, true, false}},
        {"a weekly first cap",
         AgentProduct::codex,
         snapshotWith({weeklyCapped}),
         {"12.5", WorkAllowanceCapWindow::weekly, true, false}},
        {"confirmed without caps",
         AgentProduct::codex,
         snapshotWith({uncapped}),
         {"", allWindows, true, true}},
        {"the queue's configuration",
         AgentProduct::codex,
         snapshotWith({}, capped),
         {"40.0", WorkAllowanceCapWindow::weekly, true, false}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new flow for each case keeps values derived from one snapshot out of the next.
        TaskApprovalFlow flow(task(reference), "/home/me/project");
        // The product is chosen before the refresh, because the refresh derives the cap from the
        // source that belongs to that product.
        flow.selectedProduct.set(testCase.product);
        flow.refresh(testCase.snapshot);
        EXPECT_EQ(derived(flow), testCase.expected);
    }
}

TEST(TaskApprovalFlow, TheIdentityKeyNamesTheServingTargetOrTheProductsDefaults) {
    const std::string reference =
        NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli, uuid(1), uuid(2)}.key();
    TaskApprovalFlow flow(task(reference), "/home/me/project");
    // With neither a snapshot nor an account both halves are empty and the separator alone
    // remains.
    flow.refresh(std::nullopt);
    EXPECT_EQ(flow.identity.get(), "|");
    // No account is listed, so the key falls back to the configured executable and Codex home.
    flow.refresh(snapshotWith({}));
    EXPECT_EQ(flow.identity.get(), "/usr/bin/codex|/home/me/.codex");
    // Once an account serves the task, the key is the thread's own reference followed by that
    // account's binding, and the configured paths no longer appear in it.
    flow.refresh(snapshotWith({account(1)}));
    EXPECT_EQ(flow.identity.get(), reference + "|" + account(1).binding());

    flow.selectedProduct.set(AgentProduct::cursor);
    // A Cursor key has five fields, with the product first and the surface last. Missing values
    // leave their separators in place, so "cursor||||cli" has three empty fields and cannot be
    // mistaken for a key with fewer parts.
    flow.surface.set(AgentExecutionSurface::cli);
    flow.refresh(std::nullopt);
    EXPECT_EQ(flow.identity.get(), "cursor||||cli");
    WorkerSnapshot cursor = snapshotWith({});
    cursor.cursor = CursorSnapshot{};
    // The account and the desktop version fill the second and fourth fields; the third stays
    // empty, which gives "cursor|team:7||3.29.9|desktop".
    cursor.cursor->accountID = "team:7";
    cursor.cursor->desktopVersion = "3.29.9";
    flow.surface.set(AgentExecutionSurface::desktop);
    flow.refresh(cursor);
    EXPECT_EQ(flow.identity.get(), "cursor|team:7||3.29.9|desktop");
}

TEST(TaskApprovalFlow, ACursorPolicyWithoutAnAccountIsVerifiedOnlyWhileCursorHasNoneEither) {
    WorkQueueConfiguration queue;
    queue.cursor = CursorQueuePolicy{};
    queue.cursor->maximumUsedPercent = 30;
    // The policy is marked verified but names no account. That holds while the snapshot reports no
    // Cursor account either.
    queue.cursor->subscriptionOnlyVerified = true;
    TaskApprovalFlow flow(task("chat"), "/home/me/project");
    flow.selectedProduct.set(AgentProduct::cursor);
    WorkerSnapshot snapshot = snapshotWith({}, queue);
    flow.refresh(snapshot);
    EXPECT_EQ(derived(flow), (Derived{"30.0", WorkAllowanceCapWindow::allWindows, true, false}));
    snapshot.cursor = CursorSnapshot{};
    // Now an account appears that the policy does not name. The cap stays at 30.0, but the
    // verification no longer counts and setup is required again.
    snapshot.cursor->accountID = "team:7";
    flow.refresh(snapshot);
    EXPECT_EQ(derived(flow), (Derived{"30.0", WorkAllowanceCapWindow::allWindows, false, true}));
}

TEST(TaskApprovalFlow, TheServingAccountIsFoundByTheChatThenByTheOneMatchingIdentity) {
    AccountContext first = account(1);
    AccountContext second = account(2);
    // Makes the second account the one that agrees with the identity below, whose account is also
    // "acct-8".
    second.nativeAccountID = "acct-8";
    AgentTargetIdentity identity{AgentProvider::codex, AgentExecutionSurface::cli, "acct-8",        "c", 501,
                                 "/home/me/project",   "/home/me/.codex",          "/usr/bin/codex"};

    // A native reference whose account is not registered falls through to the identity, not to the
    // queue's targets.
    WorkItem item =
        task(NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli, uuid(5), uuid(6)}.key());
    item.identity = identity;
    TaskApprovalFlow flow(item, "/home/me/project");
    WorkerSnapshot snapshot = snapshotWith({first, second}, WorkQueueConfiguration{});
    // The target names the first account on purpose: if the queue were consulted here, the answer
    // would be first instead of second.
    snapshot.workQueue->targets.push_back(target(item.thread.key(), uuid(1)));
    EXPECT_EQ(flow.account(snapshot), second);

    // Two accounts matching the identity are ambiguous.
    AccountContext twin = second;
    // The twin differs from the second account in its id alone, so both match the identity, and
    // the flow returns nothing instead of picking one.
    twin.id = uuid(3);
    EXPECT_EQ(flow.account(snapshotWith({first, second, twin})), std::nullopt);

    // An enrolled target names its account; an observed chat does when the target names none.
    TaskApprovalFlow enrolled(task("chat-1"), "/home/me/project");
    WorkerSnapshot queued = snapshotWith({first, second}, WorkQueueConfiguration{});
    queued.workQueue->targets.push_back(target("chat-1", uuid(2)));
    EXPECT_EQ(enrolled.account(queued), second);
    // The target stays enrolled but no longer names an account, so the chat observed under the
    // same key supplies uuid(1).
    queued.workQueue->targets.front().accountContextID.reset();
    queued.chats = std::vector<CodexThreadState>{
        CodexThreadState{.id = ConversationRef::fromKey("chat-1"), .accountContextID = uuid(1)}};
    EXPECT_EQ(enrolled.account(queued), first);
    EXPECT_EQ(enrolled.account(std::nullopt), std::nullopt);
}

TEST(TaskApprovalFlow, TheReviewLeavesOutWhatIsAbsentAndBackStopsAtTheFirstPageOrASubmission) {
    TaskApprovalFlow flow(task("chat"), "/home/me/project");
    const json::Json review = json::parse(flow.review(account(1), std::nullopt, std::nullopt));
    std::vector<std::string> keys;
    for (const auto& [key, value] : review.items())
        keys.push_back(key);
    // The expected order is not alphabetical, so the payload has to keep its members in the order
    // they were written. The two absent arguments leave no key behind, not even a null one.
    EXPECT_EQ(keys, (std::vector<std::string>{"item", "workspace", "account"}));
    EXPECT_EQ(review["workspace"], "/home/me/project");

    int changes = 0;
    // Counts the notifications to show that a refused step back changes nothing: set(2) and the
    // one successful step make two.
    const auto connection = flow.step.changed().connect([&] { ++changes; });
    EXPECT_FALSE(flow.stepBack()) << "the first page";
    flow.step.set(2);
    EXPECT_TRUE(flow.stepBack());
    EXPECT_EQ(flow.step.get(), 1);
    flow.saving.set(true);
    EXPECT_FALSE(flow.stepBack()) << "while saving";
    // Saving is cleared first, so that the next refusal can come from the unknown outcome alone.
    flow.saving.set(false);
    flow.outcomeUnknown.set(true);
    EXPECT_FALSE(flow.stepBack()) << "while the outcome is unknown";
    EXPECT_EQ(changes, 2);

    flow.sharingReviewed.set(true);
    flow.reviewedPayload.set("{}");
    // A visit withdraws both the confirmation and the payload it was given for, so an earlier
    // review cannot stand for what is shown next.
    flow.visit(std::nullopt);
    EXPECT_FALSE(flow.sharingReviewed.get());
    EXPECT_FALSE(flow.reviewedPayload.get());
}

} // namespace corvane::taskApprovalFlowTests
