// The backend's account: how fresh it is kept, how it is offered to account routing, how it is
// bound as the authorised account, and the pre-press reviews recorded on desktop reservations.

#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <gtest/gtest.h>

namespace corvane::testing::cursorBackendAccountTests {

// The sentence of the Refusal the operation throws, or "no failure".
std::string failureOf(CursorBackendHarness& harness, asio::awaitable<void> operation) {
    // Only a Refusal is turned into text; another exception type passes through and fails the
    // test. The fixed text for success lets a table list both outcomes in one column.
    try {
        harness.run(std::move(operation));
    } catch (const Refusal& failure) {
        return failure.what();
    }
    return "no failure";
}

TEST(CursorBackendAccount, AReadingOfAtMostTwentySecondsIsKept) {
    struct Case {
        double age;
        int reads;
    };
    // The counts include the first read by readAccount(): at 20 s that reading still serves, at
    // 20.5 s a second one is made.
    for (const Case testCase : {Case{20, 1}, Case{20.5, 2}}) {
        SCOPED_TRACE(testCase.age);
        CursorBackendHarness harness;
        CursorExecutionBackend& backend = harness.start();
        harness.readAccount();
        harness.clock->advance(testCase.age);
        harness.run(backend.ensureFreshAccount());
        EXPECT_EQ(harness.accountReads, testCase.reads);
    }

    // A failed read keeps the old account; after shutdown nothing is read.
    CursorBackendHarness harness;
    CursorExecutionBackend& backend = harness.start();
    harness.readAccount();
    harness.clock->advance(30);
    // The attempt is counted although it fails, hence 2, and ensureFreshAccount() returns
    // normally: an exception would end the test here.
    harness.accountFailure = "agent tool missing";
    harness.run(backend.ensureFreshAccount());
    EXPECT_EQ(harness.accountReads, 2);
    // Back at the time of the first reading. Had the failed attempt moved the reading's date 30 s
    // on, the account would now lie in the future and yield no context.
    harness.clock->advance(-30);
    EXPECT_TRUE(harness.run(backend.accountContext())) << "the old reading still stands";
    harness.run(backend.shutdown());
    harness.clock->advance(60);
    harness.run(backend.ensureFreshAccount());
    EXPECT_EQ(harness.accountReads, 2);
}

TEST(CursorBackendAccount, TheRoutingContextIsTheFreshlyReadEnterpriseAccount) {
    struct Case {
        const char* name;
        std::string tier;
        std::string team;
        double age;
        bool context;
    };
    // Each row departs from the first in one respect. The age limit is inclusive at 60 s, a
    // negative age is refused, and the tier is compared without regard to case.
    const Case cases[] = {
        {"enterprise", "enterprise", "7", 0, true},
        {"upper case", "ENTERPRISE", "7", 0, true},
        {"pro", "pro", "7", 0, false},
        {"no team", "enterprise", "", 0, false},
        {"read 60 s ago", "enterprise", "7", 60, true},
        {"read 60.5 s ago", "enterprise", "7", 60.5, false},
        {"read in the future", "enterprise", "7", -0.5, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        harness.account.tier = testCase.tier;
        harness.account.teamID = testCase.team;
        CursorExecutionBackend& backend = harness.start();
        harness.readAccount();
        harness.clock->advance(testCase.age);
        const std::optional<AccountContext> first = harness.run(backend.accountContext());
        ASSERT_EQ(first.has_value(), testCase.context);
        if (!first)
            continue;
        EXPECT_EQ(first->name, "Cursor · Brinlow");
        EXPECT_EQ(first->product, AgentProduct::cursor);
        EXPECT_EQ(first->scope, AccountScope::organization);
        EXPECT_EQ(first->scopeVerified, true);
        EXPECT_EQ(first->organizationID, "7");
        EXPECT_EQ(first->nativeAccountID, harness.account.id);
        EXPECT_EQ(first->billingScope, harness.account.id + ":7");
        EXPECT_EQ(first->executable, harness.installation.cli().string());
        EXPECT_EQ(first->surfaces, (std::vector<AgentExecutionSurface>{AgentExecutionSurface::cli,
                                                                       AgentExecutionSurface::desktop}));
        // The second call gives the context a new ID, so the ID is checked apart and then copied
        // across to compare all other fields at once.
        AccountContext second = *harness.run(backend.accountContext());
        EXPECT_NE(second.id, first->id);
        second.id = first->id;
        EXPECT_EQ(second, *first);
    }
}

TEST(CursorBackendAccount, TheDesktopContextNeedsTheSelectedPreflightedChat) {
    for (const bool qualified : {true, false}) {
        SCOPED_TRACE(qualified);
        CursorBackendHarness harness;
        // The chat is listed, selected and authorised in both rounds; only the probe's verdict
        // changes, so it alone decides.
        harness.sessions = {
            harness.readChat(CursorBackendHarness::conversation, "Desktop", AgentExecutionSurface::desktop)};
        harness.selectedConversation = std::string(CursorBackendHarness::conversation);
        harness.probe = AgentCapability{qualified, "Composer"};
        harness.authorize();
        CursorExecutionBackend& backend = harness.start();
        harness.readAccount();
        const std::optional<AccountContext> context = harness.run(backend.desktopAccountContext());
        ASSERT_EQ(context.has_value(), qualified);
        if (context) {
            // Unlike accountContext(), which offers the CLI executable and both surfaces, this
            // context is limited to the desktop and names the desktop's own executable.
            EXPECT_EQ(context->surfaces, std::vector<AgentExecutionSurface>{AgentExecutionSurface::desktop});
            EXPECT_EQ(context->executable, harness.desktopTarget().executable);
        }
    }
}

// A registry with every proof recorded for the bound account.
void storeProofs(const CursorBackendHarness& harness, const std::string& bound) {
    // The version proofs get different values so that one written into another's place would show.
    // Tests store them before start(), so the backend begins with them.
    harness.store([&](CursorRegistryState& state) {
        state.authorizedAccountID = bound;
        state.cliDeliveryVersion = "1";
        state.desktopDeliveryVersion = "2";
        state.desktopDeliveryReceiptVersion = "3";
        state.cliApprovalVersion = "4";
        state.desktopApprovalVersion = "5";
        state.usageQualification = CursorUsageQualification{.accountID = bound,
                                                            .desktopVersion = harness.account.desktopVersion,
                                                            .model = "auto",
                                                            .includedLimitCents = 10000};
    });
}

TEST(CursorBackendAccount, BindingAnotherAccountClearsItsProofsAndBindingTheSameKeepsThem) {
    for (const bool same : {true, false}) {
        SCOPED_TRACE(same);
        CursorBackendHarness harness;
        // The stored account is either the one the harness reads or a foreign one; the proofs are
        // equal in both, so only the account decides whether they survive.
        storeProofs(harness, same ? harness.account.id : "team:9:user:old");
        CursorExecutionBackend& backend = harness.start();
        // The refused attempt runs before the valid one: in the round with the same account, the
        // proofs found at the end show that it cleared nothing.
        EXPECT_EQ(failureOf(harness, backend.bindAccount("team:9:user:other")),
                  "Select the currently verified Brinlow Enterprise account");
        harness.run(backend.bindAccount(harness.account.id));
        const CursorRegistryState state = harness.stored();
        EXPECT_EQ(state.authorizedAccountID, harness.account.id);
        EXPECT_EQ(state.cliDeliveryVersion.has_value(), same);
        EXPECT_EQ(state.desktopDeliveryReceiptVersion.has_value(), same);
        EXPECT_EQ(state.desktopApprovalVersion.has_value(), same);
        EXPECT_EQ(state.usageQualification.has_value(), same);
    }
}

TEST(CursorBackendAccount, AnAccountThatIsNotEnterpriseIsNotBound) {
    CursorBackendHarness harness;
    harness.account.tier = "pro";
    CursorExecutionBackend& backend = harness.start();
    EXPECT_EQ(failureOf(harness, backend.bindAccount(harness.account.id)),
              "Select the currently verified Brinlow Enterprise account");
    EXPECT_FALSE(harness.stored().authorizedAccountID);
}

// A desktop-creation reservation whose chat does not exist yet.
CursorDesktopPreparation reservation(const CursorBackendHarness& harness, std::size_t failures = 0) {
    // The identity stays unset, which marks the chat as not created. With no failures given the
    // review list is present but empty, and the random ID lets two reservations sit in one
    // registry.
    return CursorDesktopPreparation{
        .id = platform::randomUuid(),
        .source = harness.desktopTarget(),
        .desktopVersion = "3.29.9",
        .previousConversationIDs = {std::string(CursorBackendHarness::conversation)},
        .date = harness.clock->now(),
        .preflightFailures = std::vector<std::string>(failures, "Earlier review")};
}

TEST(CursorBackendAccount, AFailedBindSaveChangesNothing) {
    CursorBackendHarness harness;
    storeProofs(harness, "team:9:user:old");
    const CursorDesktopPreparation open = reservation(harness);
    // The open reservation takes no part in the bind; it is there so that a later call has
    // something to save.
    harness.store([&](CursorRegistryState& state) { state.desktopPreparations = {{open}}; });
    CursorExecutionBackend& backend = harness.start();
    // A folder in the registry file's place refuses every save.
    const std::filesystem::path file = harness.root / "registry.json";
    // The real registry is moved aside, not deleted, because it has to return for the second save.
    // The folder put in its place contains an entry, so it cannot be replaced as an empty one.
    std::filesystem::rename(file, harness.root / "registry.saved");
    std::filesystem::create_directories(file / "blocked");
    EXPECT_ANY_THROW(harness.run(backend.bindAccount(harness.account.id)));

    // The next save shows the state the backend kept.
    std::filesystem::remove_all(file);
    std::filesystem::rename(harness.root / "registry.saved", file);
    // Saving writes the state the backend holds in memory. If the failed bind had stayed there,
    // this call would store the new account with its proofs cleared.
    harness.run(backend.recordPrePressReview(open.id, "Nothing was pressed"));
    const CursorRegistryState state = harness.stored();
    EXPECT_EQ(state.authorizedAccountID, "team:9:user:old");
    EXPECT_EQ(state.cliApprovalVersion, "4");
}

TEST(CursorBackendAccount, APrePressReviewIsRecordedWithinItsLimits) {
    struct Case {
        const char* name;
        std::string review;
        std::size_t earlierFailures;
        bool created;
        std::string result;
    };
    const Case cases[] = {
        {"1,024 characters", std::string(1024, 'r'), 0, false, "no failure"},
        {"1,024 characters of two code points each",
         [] {
             // Each round adds an e and a combining accent: 3 bytes and 2 code points, but one
             // character to the reader. The text thus has 3072 bytes and 2048 code points and
             // still meets the limit of 1024.
             std::string text;
             for (int index = 0; index < 1024; ++index)
                 text += "e\xCC\x81";
             return text;
         }(),
         0, false, "no failure"},
        {"1,025 characters", std::string(1025, 'r'), 0, false, "Invalid desktop pre-press review"},
        {"an empty text", "", 0, false, "Invalid desktop pre-press review"},
        {"a created chat", "Nothing pressed", 0, true, "Invalid desktop pre-press review"},
        {"the 200th review", "Nothing pressed", 199, false, "no failure"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        CursorDesktopPreparation open = reservation(harness, testCase.earlierFailures);
        if (testCase.created)
            open.identity = harness.desktopTarget("00000000-0000-4000-8000-000000000042");
        harness.store([&](CursorRegistryState& state) { state.desktopPreparations = {{open}}; });
        CursorExecutionBackend& backend = harness.start();
        EXPECT_EQ(failureOf(harness, backend.recordPrePressReview(open.id, testCase.review)),
                  testCase.result);
        const CursorDesktopPreparation stored = harness.stored().desktopPreparations->at(0);
        if (testCase.result == "no failure") {
            EXPECT_EQ(stored.notPressedReason, testCase.review);
            // The review is both the current reason and the newest entry of the list; with 199
            // earlier entries it becomes the 200th, the last that fits.
            EXPECT_EQ(stored.preflightFailures->size(), testCase.earlierFailures + 1);
            EXPECT_EQ(stored.preflightFailures->back(), testCase.review);
        } else {
            // Comparing the whole reservation shows that a refused review leaves neither a reason
            // nor a list entry.
            EXPECT_EQ(stored, open);
        }
    }
}

TEST(CursorBackendAccount, The201stReviewFailsTheSaveAndKeepsTheStoredState) {
    CursorBackendHarness harness;
    // One reservation is already at the limit of 200 and the other has no reviews, so the second
    // can still trigger a save after the first has failed.
    const CursorDesktopPreparation full = reservation(harness, 200);
    const CursorDesktopPreparation other = reservation(harness);
    harness.store([&](CursorRegistryState& state) { state.desktopPreparations = {{full, other}}; });
    CursorExecutionBackend& backend = harness.start();
    EXPECT_ANY_THROW(harness.run(backend.recordPrePressReview(full.id, "One too many")));
    // A later save carries the kept state.
    harness.run(backend.recordPrePressReview(other.id, "Nothing pressed"));
    // Equality covers the reason and the list: had the 201st review stayed in memory, the later
    // save would have carried it to disk or failed as well.
    EXPECT_EQ(harness.stored().desktopPreparations->at(0), full);
}

} // namespace corvane::testing::cursorBackendAccountTests
