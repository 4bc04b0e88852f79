/*
 * Pins down when admitBoundedDispatch lets a bounded test send, what it records when it refuses,
 * and how closeBoundedAdmission ends open tests. Cases build a store over a planted journal, call
 * one of the two functions, and compare the refusal's text, the closed reason in memory and on
 * disk, and the store's generation. Admission judges the task handed to it but closes the stored
 * one, so a case can change the first and leave the second as it was. Broken writes show what
 * remains when a closing cannot be saved.
 */
#include "domain/core/Refusal.hpp"
#include "engine/work/BoundedDispatchAdmission.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::testing::boundedDispatchAdmissionTests {
namespace {

using samples::uuid;
using work::QueueFolder;

// Passed to admission as the current time, so a deadline can be set to exactly this moment.
const Date now = Date::fromUnixSeconds(1'800'000'000);

// A queue with two enrolled desktop chats and task 1, approved for a test of one send to each.
class BoundedDispatchAdmissionTest : public ::testing::Test {
public:
    // Declared before the targets because their initialisers use it; members are initialised in
    // order of declaration.
    QueueFolder folder;
    WorkTarget first = work::codexChat(folder, "chat-a", "/srv/app");
    WorkTarget second = work::codexChat(folder, "chat-b", "/srv/web");

    WorkItem testTask(std::int64_t approved = 2, Date expiresAt = now.advanced(600)) const {
        WorkItem item = work::task(1, "chat-a");
        // The bounds hold whole copies of the targets, not just their keys, so a copy whose
        // workspace alone differs from the enrolled target counts as changed.
        item.dispatchBounds = WorkDispatchBounds{.id = uuid(60),
                                                 .targets = {first, second},
                                                 .approvedDispatches = approved,
                                                 .expiresAt = expiresAt};
        return item;
    }

    WorkQueueStore storeWith(std::vector<WorkItem> items) const {
        WorkQueueSnapshot planted;
        planted.targets = {first, second};
        planted.items = std::move(items);
        folder.plant(planted);
        // Planting an open test and then starting would close it as a restart does; the store here
        // is the engine's after a start, with the test approved since.
        WorkQueueStore store(folder.journal());
        // Leaves the generation at 0, the value the cases below count from.
        store.save([&](WorkQueueSnapshot& queue) { queue.items = planted.items; });
        return store;
    }

    // "" when admitted, else the refusal's text.
    static std::string admission(WorkQueueStore& store, const WorkItem& task,
                                 const std::optional<WorkTarget>& to, bool interactive = true) {
        // A failed write also ends up here as a text, so the cases with broken writes compare with
        // EXPECT_NE to show that the usual refusal was not the outcome.
        try {
            admitBoundedDispatch(store, task, to, interactive, now);
            return "";
        } catch (const std::exception& refusal) {
            return refusal.what();
        }
    }

    std::optional<std::string> storedClosedReason(const WorkQueueStore& store) const {
        // Compares memory with the file first, so the reason returned is also the one on disk.
        EXPECT_EQ(store.value().items, folder.stored().items);
        return store.item(uuid(1))->dispatchBounds->closedReason;
    }
};

TEST_F(BoundedDispatchAdmissionTest, admitsOnlyTheApprovedSendsToTheApprovedTargets) {
    struct Case {
        const char* name;
        std::function<void(WorkItem&)> change; // of the task handed to admission
        std::optional<WorkTarget> receiving;
        bool interactive;
        std::string refusal;
    };
    WorkTarget commandLine = second;
    // An otherwise default identity: the surface set below is what makes it a command-line target.
    commandLine.identity.emplace();
    commandLine.identity->surface = AgentExecutionSurface::cli;
    WorkTarget moved = first;
    moved.workspace = "/srv/elsewhere";
    // The number of runs picks the target whose turn it is: none gives targets[0], chat-a, and one
    // gives targets[1], chat-b. Without a receiving target there is nothing to compare with it,
    // and the send can still be admitted.
    const Case cases[] = {
        {"the first send", [](WorkItem&) {}, std::nullopt, true, ""},
        {"the first send to its target", [](WorkItem&) {}, first, true, ""},
        {"the second send once approved", [](WorkItem& t) { t.runs = {work::sentRun(10, "chat-a")}; }, second,
         true, ""},
        {"without a desktop", [](WorkItem&) {}, std::nullopt, false,
         "Bounded desktop test needs an active desktop"},
        {"a closed test", [](WorkItem& t) { t.dispatchBounds->closedReason = "Desktop became unavailable"; },
         std::nullopt, true, "Desktop became unavailable"},
        {"as many runs as targets",
         [](WorkItem& t) {
             // Two runs reach both limits here, two targets and two approved sends. The expected
             // text belongs to the first, so the number of targets is checked before the approved
             // sends.
             t.runs = {work::sentRun(10, "chat-a"), work::sentRun(11, "chat-b")};
         },
         std::nullopt, true, "Bounded test reached its dispatch limit; review the result"},
        {"as many runs as approved sends",
         [](WorkItem& t) {
             // One run uses up the one approved send while a target is left, so the refusal asks
             // for a review instead.
             t.dispatchBounds->approvedDispatches = 1;
             t.runs = {work::sentRun(10, "chat-a")};
         },
         std::nullopt, true, "Review the stopped checkpoint before approving the next test phase"},
    };
    for (const Case& each : cases) {
        WorkQueueStore store = storeWith({testTask()});
        WorkItem task = testTask();
        each.change(task);
        EXPECT_EQ(admission(store, task, each.receiving, each.interactive), each.refusal) << each.name;
        // A refusal for these reasons leaves the stored test open; a changed target or a passed
        // deadline closes it.
        EXPECT_EQ(storedClosedReason(store), std::nullopt) << each.name << ": nothing closed";
    }

    // The bounds are changed at index 0 because, with no runs, that target is next.
    const std::pair<const char*, std::function<void(WorkItem&, std::optional<WorkTarget>&)>> substitutes[] = {
        {"a command-line target next",
         [&](WorkItem& t, auto&) { t.dispatchBounds->targets[0] = commandLine; }},
        {"another receiving target", [&](WorkItem&, auto& to) { to = second; }},
        {"a target no longer enrolled as approved",
         [&](WorkItem& t, auto&) { t.dispatchBounds->targets[0] = moved; }},
    };
    for (const auto& [name, substitute] : substitutes) {
        WorkQueueStore store = storeWith({testTask()});
        WorkItem task = testTask();
        std::optional<WorkTarget> receiving;
        substitute(task, receiving);
        const std::int64_t generation = store.generation();
        EXPECT_EQ(admission(store, task, receiving),
                  "The reviewed desktop target changed; no substitute is permitted")
            << name;
        // The stored reason differs from the text thrown: the text answers this attempt, the
        // reason answers later ones.
        EXPECT_EQ(storedClosedReason(store), "Reviewed desktop target changed; review a new test") << name;
        // A closing that was saved does not raise the generation.
        EXPECT_EQ(store.generation(), generation) << name;
    }
}

TEST_F(BoundedDispatchAdmissionTest, closesAnExpiredTestOnce) {
    // The deadline equals the current time: a test has expired at its deadline, not just after it.
    WorkQueueStore store = storeWith({testTask(2, now)});
    EXPECT_EQ(admission(store, testTask(2, now), std::nullopt),
              "Bounded test expired; no further dispatch is permitted");
    EXPECT_EQ(storedClosedReason(store), "Bounded test expired; review a new test");
    EXPECT_EQ(store.generation(), 0);

    const std::string bytes = folder.bytes();
    // This time the stored task is handed over, with its reason set. The closed reason is checked
    // before the deadline, so it is what comes back, and nothing is written again.
    EXPECT_EQ(admission(store, *store.item(uuid(1)), std::nullopt),
              "Bounded test expired; review a new test");
    EXPECT_EQ(folder.bytes(), bytes);
}

TEST_F(BoundedDispatchAdmissionTest, raisesTheGenerationOnlyWhenClosingAnExpiredTestFails) {
    WorkQueueStore expired = storeWith({testTask(2, now)});
    folder.breakWrites();
    EXPECT_NE(admission(expired, testTask(2, now), std::nullopt),
              "Bounded test expired; no further dispatch is permitted");
    // A failed save stops the store from taking further writes, and the reason that could not be
    // saved is not kept in memory either.
    EXPECT_FALSE(expired.writable());
    EXPECT_EQ(expired.generation(), 1);
    EXPECT_EQ(expired.item(uuid(1))->dispatchBounds->closedReason, std::nullopt);
    // Needed before the next storeWith(), which plants a journal of its own.
    folder.mendWrites();

    WorkQueueStore substituted = storeWith({testTask()});
    folder.breakWrites();
    EXPECT_NE(admission(substituted, testTask(), second),
              "The reviewed desktop target changed; no substitute is permitted");
    EXPECT_FALSE(substituted.writable());
    // A changed target whose closing fails also stops the store, but unlike an expiry it leaves
    // the generation alone.
    EXPECT_EQ(substituted.generation(), 0);
}

TEST_F(BoundedDispatchAdmissionTest, closesTheOpenTestsOfUnfinishedTasks) {
    WorkItem cancelled = testTask();
    cancelled.id = uuid(2);
    // A finished task, so its open test must stay as it is.
    cancelled.state = WorkState::cancelled;
    WorkQueueStore store = storeWith({testTask(), cancelled});
    closeBoundedAdmission(store, "Desktop became unavailable; review a new bounded test");
    EXPECT_EQ(storedClosedReason(store), "Desktop became unavailable; review a new bounded test");
    EXPECT_EQ(store.item(uuid(2))->dispatchBounds->closedReason, std::nullopt);

    const std::string bytes = folder.bytes();
    // Called with another reason: the one already stored must not be overwritten.
    closeBoundedAdmission(store, "Automation paused or stopped; review a new bounded test");
    EXPECT_EQ(folder.bytes(), bytes) << "no open test is left";
}

TEST_F(BoundedDispatchAdmissionTest, aFailedCloseStopsTheQueueWithoutThrowing) {
    WorkQueueStore store = storeWith({testTask()});
    folder.breakWrites();
    closeBoundedAdmission(store, "Desktop became unavailable; review a new bounded test");
    EXPECT_FALSE(store.writable());
    // The raised generation is how work that began earlier can tell that the queue changed.
    EXPECT_EQ(store.generation(), 1);
    // Only the start is compared, because the rest describes the write error.
    EXPECT_TRUE(store.value().issue->starts_with("Could not close bounded test admission: "))
        << *store.value().issue;
    EXPECT_EQ(store.item(uuid(1))->dispatchBounds->closedReason, std::nullopt) << "still open in memory";

    // With writes working again, unchanged bytes show that the stopped store did not try, rather
    // than that it tried and failed.
    folder.mendWrites();
    const std::string bytes = folder.bytes();
    closeBoundedAdmission(store, "Desktop became unavailable; review a new bounded test");
    EXPECT_EQ(folder.bytes(), bytes) << "a stopped queue closes nothing";
}

} // namespace
} // namespace corvane::testing::boundedDispatchAdmissionTests
