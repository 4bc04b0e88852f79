// Dispatch: one turn to one Cursor chat, recorded as an intent before any route is tried, with
// recording fakes in place of the desktop driver and the terminal.

#include "domain/core/DispatchMarker.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendDispatchTests {

using Phase = CodexWorkState::Phase;

// A bound, resumed backend whose selected desktop chat is idle, preflighted and proven for
// desktop delivery, with a desktop driver and a terminal that record what they are given.
struct DispatchBench {
    // The desktop driver: records each send, and the intents stored by then, failing with
    // `desktopFailure` when set.
    class Desktop final : public CursorBackendHarness::DesktopApp {
    public:
        // The harness goes to the base class, so `preflight` and `createChat` keep the harness's
        // answers and only `deliver` is replaced.
        explicit Desktop(DispatchBench& bench)
            : DesktopApp(bench.harness)
            , bench_(bench) {}
        asio::awaitable<void> deliver(AgentTargetIdentity, std::string wire,
                                      std::optional<Date> deadline) override {
            // Counts the intents in the registry file and not in the backend's memory, so an entry
            // of 1 on the first send means the intent was already on disk when the driver was
            // called.
            bench_.intentsAtSend.push_back(bench_.harness.stored().dispatches.size());
            bench_.desktopSends.push_back(wire);
            bench_.deadlines.push_back(deadline);
            // Thrown only after the three records are made, so a failed send still leaves its wire
            // text for a test to inspect.
            if (bench_.desktopFailure)
                throw Refusal::unavailable(*bench_.desktopFailure);
            co_return;
        }

    private:
        DispatchBench& bench_;
    };
    // The chat's terminal: records each send.
    class Terminal final : public CursorTerminal {
    public:
        explicit Terminal(DispatchBench& bench)
            : bench_(bench) {}
        // This fake refuses nothing, so a refusal about the terminal in a test comes from the
        // backend itself.
        asio::awaitable<void> submit(CursorSessionObservation, std::string wire) override {
            bench_.terminalSends.push_back(wire);
            co_return;
        }

    private:
        DispatchBench& bench_;
    };
    // Every target's allowance: an eligible reading at `readingAt` (now when unset), failing with
    // `readerFailure` when set.
    class Allowance final : public CursorAllowanceReader {
    public:
        explicit Allowance(DispatchBench& bench)
            : bench_(bench) {}
        asio::awaitable<WorkAllowance> read(CursorAccount, AgentTargetIdentity) override {
            // Looked up at each reading, so a test can let one admission succeed and make the next
            // one fail without restarting the backend.
            if (bench_.readerFailure)
                throw Refusal::unavailable(*bench_.readerFailure);
            co_return WorkAllowance{.observedAt = bench_.readingAt.value_or(bench_.harness.clock->now()),
                                    .subscription = true,
                                    .windows = {},
                                    .source = "Plan & Usage",
                                    .accountID = bench_.harness.account.id,
                                    .includedModelEligible = true};
        }

    private:
        DispatchBench& bench_;
    };

    // Everything here is in place before a backend exists, because `start` builds one that works
    // from this registry file. The same conversation is listed once for each surface, which gives
    // the tests two separate targets for one chat id.
    DispatchBench() {
        harness.sessions = {
            harness.readChat(CursorBackendHarness::conversation, "Desktop", AgentExecutionSurface::desktop),
            harness.readChat(CursorBackendHarness::conversation, "Terminal")};
        harness.selectedConversation = std::string(CursorBackendHarness::conversation);
        // The versions are copied from the account so that they agree with what the account reader
        // reports; written as literals, they would stop matching as soon as the harness's account
        // changed.
        harness.store([&](CursorRegistryState& state) {
            state.authorizedAccountID = harness.account.id;
            state.desktopDeliveryVersion = harness.account.desktopVersion;
            state.desktopDeliveryReceiptVersion = harness.account.desktopVersion;
            state.cliDeliveryVersion = harness.account.cliVersion;
        });
    }

    // Passes only the three recording fakes and lets the harness fill in the agent tool and the
    // chat stores. It reads the account first and then lifts the pause. A test may call it again
    // to replace the backend with one that starts from the registry file as it is by then.
    CursorExecutionBackend& start() {
        CursorExecutionBackend& backend = harness.start({.desktop = std::make_shared<Desktop>(*this),
                                                         .terminal = std::make_shared<Terminal>(*this),
                                                         .allowances = std::make_shared<Allowance>(*this)});
        harness.readAccount();
        harness.run(backend.setPaused(false));
        return backend;
    }

    // Drops the returned allowance, because the backend keeps the admission itself and `deliver`
    // is given none. A failed reading is thrown on to the caller.
    void admit(const AgentTargetIdentity& target) { harness.run(harness.backend->allowance(target, {})); }

    // The refusal's detail, or "sent".
    std::string deliver(const AgentTargetIdentity& target, const std::string& message,
                        ContinuationConfiguration configuration = {}) {
        try {
            harness.run(harness.backend->deliver(*ConversationRef::fromKey(target.key()).cursorTarget(),
                                                 message, configuration));
        } catch (const CodexQueueError& error) {
            // Caught ahead of the general handler because `what()` puts a platform's prefix before
            // the detail, and the tests compare the bare detail.
            return error.detail();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "sent";
    }

    CursorBackendHarness harness;
    // This list, `deadlines` and `intentsAtSend` grow together, one entry for each desktop send
    // including failed ones, so an index means the same send in all three.
    std::vector<std::string> desktopSends;
    std::vector<std::optional<Date>> deadlines;
    std::vector<std::size_t> intentsAtSend;
    std::vector<std::string> terminalSends;
    std::optional<std::string> desktopFailure;
    std::optional<Date> readingAt;
    std::optional<std::string> readerFailure;
};

TEST(CursorBackendDispatch, AMarkedMessageIsSentUnchangedUnderItsOwnIntentOnce) {
    DispatchBench bench;
    bench.start();
    const Uuid id = platform::randomUuid();
    // The message carries its marker before the backend sees it. The backend has to take the
    // intent's id from that marker and add no second one, which is why the wire text is compared
    // with the whole message.
    const std::string message = DispatchMarker::marked(id, "Continue the task");
    bench.admit(bench.harness.desktopTarget());
    EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), message), "sent");
    EXPECT_EQ(bench.desktopSends, std::vector<std::string>{message});
    EXPECT_EQ(bench.intentsAtSend, std::vector<std::size_t>{1}) << "the intent is saved before the send";
    // The reading was taken at the clock's present time, so 60 seconds from now is also the moment
    // when that reading becomes 60 seconds old.
    EXPECT_EQ(bench.deadlines.at(0), bench.harness.clock->now().advanced(60));
    const CursorDispatchIntent intent = bench.harness.stored().dispatches.at(0);
    EXPECT_EQ(intent.id, id);
    EXPECT_EQ(intent.message, message);
    EXPECT_EQ(intent.desktopSubmittedAt, bench.harness.clock->now());

    // A new admission is taken because the first send used up the earlier one. Without it the
    // second delivery could be refused for its allowance, and the check on the existing intent
    // would not be reached.
    bench.admit(bench.harness.desktopTarget());
    EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), message),
              "Cursor dispatch already has an intent; reconcile its receipt");
    EXPECT_EQ(bench.desktopSends.size(), 1U);
}

TEST(CursorBackendDispatch, AFailedDesktopSendKeepsItsReasonOnTheIntent) {
    DispatchBench bench;
    // Has no effect on `start` or on the admission; the driver looks at it when the send comes.
    bench.desktopFailure = "Send button missing";
    bench.start();
    bench.admit(bench.harness.desktopTarget());
    EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"), "Send button missing");
    const CursorDispatchIntent intent = bench.harness.stored().dispatches.at(0);
    EXPECT_EQ(intent.desktopFailureReason, "Send button missing");
    // "Work" came without a marker, so the backend made the id. The marker in the wire text and
    // the stored intent must name the same one, or a receipt could not be matched to its intent.
    EXPECT_TRUE(DispatchMarker::dispatchID(bench.desktopSends.at(0)) == intent.id);
    EXPECT_TRUE(bench.desktopSends.at(0).starts_with("[CORVANE-DISPATCH:" + intent.id.text() + "]\n"));
}

// A delivery held before anything was sent is told in Cursor's words, and stays one that nothing
// was sent by.
TEST(CursorBackendDispatch, AHeldDeliveryIsToldAsCursors) {
    DispatchBench bench;
    bench.start();
    try {
        // Calls the backend directly, since the bench's `deliver` would reduce the error to a
        // string and lose its kind. No admission was taken, and that is what holds the delivery.
        bench.harness.run(bench.harness.backend->deliver(
            *ConversationRef::fromKey(bench.harness.desktopTarget().key()).cursorTarget(), "Work", {}));
        // Without this line a delivery that went through would throw nothing and skip the checks
        // in the handler.
        ADD_FAILURE() << "sent without an admission";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error.kind(), CodexQueueError::Kind::couldNotRun);
        EXPECT_EQ(error.detail(), "Cursor allowance expired before submission; obtain fresh capacity");
        // Only the prefix depends on the platform; the detail after it is the same on each.
        EXPECT_EQ(error.what(),
                  (builtForTheMac ? "Could not start codex: " : "Could not deliver to Cursor: ") +
                      error.detail());
    }
    EXPECT_TRUE(bench.desktopSends.empty());
}

// Both limits are inclusive. An age of 60 gives a reading at now minus 60 seconds and is sent,
// while 60.001 is refused; an age of -1 gives a reading one second ahead of the clock and is sent,
// while -1.001 is refused.
TEST(CursorBackendDispatch, AnAdmissionCountsFromOneSecondAheadToSixtySecondsOldAndIsConsumed) {
    struct Case {
        double age;
        bool sent;
    };
    for (const Case testCase : {Case{60, true}, Case{60.001, false}, Case{-1, true}, Case{-1.001, false}}) {
        SCOPED_TRACE(testCase.age);
        DispatchBench bench;
        // Set before the admission, which stamps the reading with it. The clock itself stays put,
        // so the age at delivery is exactly the case's number.
        bench.readingAt = bench.harness.clock->now().advanced(-testCase.age);
        bench.start();
        bench.admit(bench.harness.desktopTarget());
        // A reading that is too old or too far ahead does not make `admit` fail; the refusal comes
        // at delivery.
        EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"),
                  testCase.sent ? "sent"
                                : "Cursor allowance expired before submission; obtain fresh capacity");
        // No time has passed since the first delivery, so after a successful send only the use of
        // the admission can explain this refusal.
        EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"),
                  "Cursor allowance expired before submission; obtain fresh capacity")
            << "the admission is consumed";
    }
}

TEST(CursorBackendDispatch, EachTargetKeepsItsOwnAdmissionUntilItsOwnReadingFails) {
    DispatchBench bench;
    bench.start();
    bench.admit(bench.harness.desktopTarget());
    bench.admit(bench.harness.cliTarget()); // another target's reading leaves it alone
    EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"), "sent");

    // The send above consumed the first admission, so a second one is needed before there is
    // anything for the failed reading to remove.
    bench.admit(bench.harness.desktopTarget());
    bench.readerFailure = "Plan & Usage unavailable";
    EXPECT_ANY_THROW(bench.admit(bench.harness.desktopTarget()));
    // The admission taken just before is still zero seconds old. Had the failed reading left it in
    // place, this delivery would be sent.
    EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"),
              "Cursor allowance expired before submission; obtain fresh capacity")
        << "the failed reading removed the earlier admission";
}

TEST(CursorBackendDispatch, ACommandLineSendWithoutMarkerGoesToTheOriginalTerminal) {
    DispatchBench bench;
    bench.start();
    // No admission is taken for the command-line target, and the refusal is still about the
    // terminal and not the allowance. The bench lists the chat but stores no observation of it, so
    // there is no terminal to go back to.
    EXPECT_EQ(bench.deliver(bench.harness.cliTarget(), "Work"),
              "The original Cursor terminal is unavailable");
    EXPECT_EQ(bench.harness.stored().dispatches.size(), 1U) << "the intent was saved first";

    // A chat that its terminal stopped at a usage limit.
    DispatchBench owned;
    // Stored before `start`, so the backend finds the observation in its registry. The hook's
    // context names this test process, which is running, as the chat's agent.
    owned.harness.storeObservation(owned.harness.hook("stop"), owned.harness.cliTarget(), Phase::failed);
    owned.start();
    EXPECT_EQ(owned.deliver(owned.harness.cliTarget(), "Work"), "sent");
    ASSERT_EQ(owned.terminalSends.size(), 1U);
    // The id in the marker is made by the backend, so only the end of the marker and the text
    // after it are compared.
    EXPECT_TRUE(owned.terminalSends.at(0).ends_with("]\nWork"));
}

TEST(CursorBackendDispatch, TheHistoryKeepsUnreconciledIntentsAndTheLastTwentyReconciledOnes) {
    for (const bool reconciled : {false, true}) {
        SCOPED_TRACE(reconciled);
        DispatchBench bench;
        bench.harness.store([&](CursorRegistryState& state) {
            for (int index = 0; index < 100; ++index) {
                // The old intents belong to another chat and another surface, so what they do to
                // the new dispatch comes from the history as a whole. An intent counts as
                // reconciled here when it has an observed generation.
                state.dispatches.push_back(CursorDispatchIntent{
                    .id = platform::randomUuid(),
                    .identity = bench.harness.cliTarget("00000000-0000-4000-8000-000000000009"),
                    .message = "Old " + std::to_string(index),
                    .date = bench.harness.clock->now(),
                    .observedGeneration = reconciled ? std::optional<std::string>("gen") : std::nullopt});
            }
        });
        bench.start();
        bench.admit(bench.harness.desktopTarget());
        EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work"),
                  reconciled ? "sent" : "Cursor dispatch history needs review");
        const std::vector<CursorDispatchIntent> kept = bench.harness.stored().dispatches;
        // Of 100 reconciled intents the last 20 stay and the new one joins them, which makes 21.
        // Of 100 unreconciled ones none may be dropped, so the new dispatch is refused and leaves
        // no intent of its own.
        EXPECT_EQ(kept.size(), reconciled ? 21U : 100U);
        if (reconciled) {
            // Indexes 80 to 99 are the last twenty, so the oldest one kept is "Old 80".
            EXPECT_EQ(kept.front().message, "Old 80");
        }
    }
}

TEST(CursorBackendDispatch, APausedOrStoppedOrForeignBackendSendsNothing) {
    struct Case {
        const char* name;
        // Runs after the backend has started; left empty where the delivery's configuration alone
        // makes the difference.
        std::function<void(DispatchBench&)> change;
        ContinuationConfiguration configuration;
        std::string refusal;
    };
    const std::string pausedText = "Cursor dispatch is paused";
    // This pause travels with the delivery, while the backend itself was unpaused by `start`.
    // Either one is enough to hold a dispatch.
    ContinuationConfiguration paused;
    paused.paused = true;
    const Case cases[] = {
        {"a paused configuration", {}, paused, pausedText},
        {"a stopped backend",
         [](DispatchBench& bench) { bench.harness.run(bench.harness.backend->shutdown()); },
         {},
         pausedText},
        {"another bound account",
         [](DispatchBench& bench) {
             // The running backend is not told of the change. The second `start` builds a new one
             // from the altered file, with the account reader still reporting the harness's own
             // account.
             bench.harness.store(
                 [](CursorRegistryState& state) { state.authorizedAccountID = "team:9:user:x"; });
             bench.start();
         },
         // The observation already refuses it, with the refresh's issue.
         {},
         "Cursor account changed; existing work remains held until its account is restored"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        DispatchBench bench;
        bench.start();
        if (testCase.change)
            testCase.change(bench);
        // None of these cases takes an admission, so the expected texts also show that these
        // refusals come ahead of the one about an expired allowance.
        EXPECT_EQ(bench.deliver(bench.harness.desktopTarget(), "Work", testCase.configuration),
                  testCase.refusal);
        EXPECT_TRUE(bench.desktopSends.empty());
    }
}

} // namespace corvane::testing::cursorBackendDispatchTests
