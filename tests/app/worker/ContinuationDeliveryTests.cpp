// The continuation delivery over the Codex backend with scripted profiles, the real routing engine and
// native registry, and no Cursor backend.
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/routing/NativeSessionRecord.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "engine/delivery/ContinuationDelivery.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "tests/app/worker/WorkerFixture.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/support/NpmCodexLayout.hpp"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace corvane::continuationDeliveryTests {
namespace {

namespace fs = std::filesystem;
using testing::CursorBackendHarness;
using testing::run;
using testing::uuid;

// A bare conversation id. The tests use it alone as the key of a Codex chat, and append it to a
// prefix to form the key of a Cursor desktop chat.
const std::string chatID = "0e5b3c1a-4f3b-4c47-9f0d-6b7c1d2e3f40";

// Each test arranges its accounts, and any planted sessions or holds, before startWorker, and
// scripts what a profile answers afterwards. Then it either builds a ContinuationDelivery with
// delivery() or calls the pool directly. Coroutines are driven to their end on the fixture's io
// loop, so each expectation sees a finished operation.
class ContinuationDeliveryTest : public testing::WorkerFixture {
public:
    // The detail of a CodexQueueError, "invalid: "/"unavailable: " and the text of a
    // Refusal, what() of another error, "" on success.
    template <class T>
    std::string outcome(asio::awaitable<T> operation) {
        // The awaitable is moved because it can be run just once; the caller gives it up and gets
        // back text to compare.
        return refusalOf(std::move(operation));
    }
};

TEST_F(ContinuationDeliveryTest, NativeSessionThreadsAreRefusedBeforeTheRegistryIsAsked) {
    const AccountContext cli = cliAccount(AgentProduct::codex, 1);
    startWorker({cli});
    // The reference is turned into its text key and later parsed back with fromKey, so the
    // delivery receives it in the form a stored or listed conversation would have.
    const NativeSessionReference reserved{AgentProduct::codex, AgentExecutionSurface::cli, cli.id, uuid(40)};
    const std::string thread = reserved.key();
    const ContinuationDelivery bound = delivery();
    // The registry, had it been asked, would not know the session.
    EXPECT_EQ(outcome(registry->target(reserved)), "unavailable: Native account/reservation binding changed");
    // The text differs from the registry's refusal of the same session just above. That difference
    // is what shows the delivery stopped at the execution surface and did not ask the registry.
    EXPECT_EQ(outcome(bound.queue(ConversationRef::fromKey(thread), "Continue.", configuration())),
              "unavailable: This execution surface is not available in v1");
    const CodexThreadState chat{.id = ConversationRef::fromKey(thread)};
    // Admission has its own wording for the same thread, so it is checked apart from queueing.
    EXPECT_EQ(outcome(bound.admit(chat, "Continue.", configuration())),
              "unavailable: " + std::string(platformText("Only Codex Desktop can auto-resume in v1")));
    // Both refusals must also come before a codex process is started for the thread.
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

TEST_F(ContinuationDeliveryTest, ADiscoveredKeyOfNoKnownFormNeverReachesABackend) {
    const AccountContext cli = cliAccount(AgentProduct::codex, 1);
    startWorker({cli});
    // Begins like a native session reference but names a surface there is none of; taken for a
    // Codex conversation it would be handed to the codex tool. No chat is found under it, so no
    // delivery is ever asked to admit one.
    const std::string key = "agent:codex:terminal:" + cli.id.lowercaseText() + ":" + uuid(40).lowercaseText();
    EXPECT_FALSE(CodexThreadState::found(key));
    EXPECT_TRUE(starts(AgentProduct::codex).empty());
}

TEST_F(ContinuationDeliveryTest, ACursorKeyWithoutCursorIsUnavailableToReadAndCannotHaveBeenSent) {
    startWorker({});
    const std::string key = "cursor:desktop:6162:" + chatID;
    const ContinuationDelivery bound = delivery();
    EXPECT_EQ(outcome(bound.read(ConversationRef::fromKey(key), configuration())),
              "unavailable: Cursor is unavailable");
    // Caught by hand because the kind of the refusal matters here as well as its text: unsent
    // tells the caller that the message did not go out.
    try {
        run(io, bound.queue(ConversationRef::fromKey(key), std::string(CursorQualificationPrompt::delivery),
                            configuration()));
        // Without this, a queue call that returned normally would skip the catch block and let the
        // test pass.
        ADD_FAILURE() << "queued without Cursor";
    } catch (const Refusal& error) {
        // Said as a Cursor failure, and known to have sent nothing.
        EXPECT_EQ(error.kind(), Refusal::Kind::unsent);
        EXPECT_STREQ(error.what(), "Cursor runtime is unavailable");
    }
    // Nothing needs preparing for Cursor.
    EXPECT_EQ(outcome(bound.prepare(ConversationRef::fromKey(key), configuration())), "");
}

TEST_F(ContinuationDeliveryTest, AFailedCodexDiscoveryIsDroppedOnlyWhileNothingSaysCodexMatters) {
    // The loop copies this account for each row and stamps identityVerifiedAt on the copy alone,
    // so a verified row cannot affect another.
    const AccountContext verified = desktopAccount(1, "acct-1", base + "/verified");
    // A Cursor chat and a native command-line session, whose chats a dropped Codex discovery
    // still carries.
    CursorBackendHarness cursorWorld;
    cursorWorld.authorize();
    // The chat list is filled before the backend starts and refreshes, since the refresh is what
    // makes the chat known to the later scans. The backend shares the test's io loop, so run(io,
    // ...) drives it too.
    cursorWorld.sessions = {cursorWorld.readChat(CursorBackendHarness::conversation, "Fix the build")};
    CursorExecutionBackend& cursorBackend = cursorWorld.start({}, io.get_executor());
    run(io, cursorBackend.refresh(true));
    // Not identity-verified: a verified Codex account of any surface keeps the failure.
    AccountContext cli = cliAccount(AgentProduct::codex, 2);
    cli.identityVerifiedAt.reset();
    NativeSessionRecord nativeSession;
    nativeSession.reference =
        NativeSessionReference{AgentProduct::codex, AgentExecutionSurface::cli, cli.id, uuid(90)};
    // The thread is built from the same reference, and the reference holds the id of the account
    // stored next. All three have to agree for the record to describe one session, which the scan
    // then lists under reference.key().
    nativeSession.target.thread = ConversationRef(nativeSession.reference);
    nativeSession.account = cli;
    plantSessions(AgentProduct::codex, {nativeSession});

    struct Case {
        std::string name;
        bool enabled;
        bool verifiedAccount;
        bool dropped;
    };
    // The failure is dropped just when both flags are false. With either one true, scan() has to
    // throw.
    for (const Case& scanCase :
         {Case{"off, nothing verified", false, false, true}, Case{"continuation on", true, false, false},
          Case{"a verified Codex account", false, true, false}}) {
        SCOPED_TRACE(scanCase.name);
        AccountContext account = verified;
        if (scanCase.verifiedAccount)
            account.identityVerifiedAt = clock.now();
        startWorker({account, cli});
        profiles.at(codexHome).scanFailure = "Codex service and session history are unavailable";
        // The flag goes into the delivery and again into the configuration passed to scan, so the
        // two cannot disagree within a row.
        ContinuationDelivery bound = delivery(scanCase.enabled);
        // The aliasing constructor with an empty owner gives a shared_ptr that points at the
        // backend without owning it. cursorWorld keeps ownership and is declared outside the loop,
        // so the backend outlives each delivery and is not deleted when a row ends.
        bound.cursor = std::shared_ptr<CursorExecutionBackend>(std::shared_ptr<void>(), &cursorBackend);
        const auto scan = [&] { return run(io, bound.scan(configuration(scanCase.enabled))); };
        if (!scanCase.dropped) {
            EXPECT_THROW(scan(), Refusal);
            // A row that throws has no scan result, so the checks below do not apply to it.
            continue;
        }
        const ContinuationScan result = scan();
        // A dropped failure is still visible in the connection text, while issue stays empty.
        EXPECT_EQ(result.connection, "Codex discovery unavailable");
        EXPECT_EQ(result.issue, std::nullopt);
        std::vector<std::string> chats;
        for (const CodexThreadState& chat : result.threads)
            chats.push_back(chat.id.key());
        // Vectors compare element by element, so this fixes the order of the two chats as well as
        // their presence.
        EXPECT_EQ(chats,
                  (std::vector<std::string>{cursorWorld.cliTarget().key(), nativeSession.reference.key()}))
            << "the Cursor chats, then the native sessions";
    }
}

TEST_F(ContinuationDeliveryTest, AdmissionRefusesOtherProductsAndAnyQualificationHold) {
    const AccountContext cli = cliAccount(AgentProduct::codex, 2);
    // The hold is on command-line account 2, while the chats below concern desktop account 1. A
    // hold on one account therefore blocks delivery for another.
    plantQualificationHold(cli);
    startWorker({desktopAccount(1, "acct-1", codexHome), cli});
    // The profile reports the same account id as the desktop account, so a mismatch of accounts
    // cannot be what causes the refusals below.
    profiles.at(codexHome).account = signedIn("acct-1");
    const ContinuationDelivery bound = delivery();

    CodexThreadState claude{.id = ConversationRef::fromKey(chatID)};
    // This chat has the same id as the Codex one below and differs in product. It gets the product
    // refusal although the hold is in place too, so the product is judged first.
    claude.product = AgentProduct::claudeCode;
    EXPECT_EQ(outcome(bound.admit(claude, "Continue.", configuration())),
              "unavailable: " + std::string(platformText("Only Codex Desktop can auto-resume in v1")));

    const CodexThreadState codex{.id = ConversationRef::fromKey(chatID)};
    EXPECT_EQ(outcome(bound.admit(codex, "Continue.", configuration())),
              "unavailable: Native qualification is running or needs review");
    WorkTarget target;
    target.thread = ConversationRef::fromKey(chatID);
    // The account check, called without admission, meets the same hold and refuses with the same
    // text.
    EXPECT_EQ(outcome(bound.accountCheck(target, signedIn("acct-1"), std::nullopt)),
              "unavailable: Native qualification is running or needs review");
}

TEST_F(ContinuationDeliveryTest, DesktopDeliveryIsQualifiedOnlyForTheRecordedBuildOfACodexAccount) {
    startWorker({});
    // The worker starts with no accounts: the account to judge is handed in as an argument, and
    // nullopt stands for having none.
    const auto capability = [&](std::optional<AccountContext> account) {
        return run(io, pool->deliveryCapability(std::move(account), configuration()));
    };
    AccountContext account = desktopAccount(1, "acct-1", codexHome);
    EXPECT_EQ(capability(std::nullopt),
              (AgentCapability{false, std::string(platformText(
                                          "Verify this Codex Desktop connection before starting work"))}));
    // A copy that differs in product alone. It gets the same answer as no account, although its
    // executable and data root are those of the Codex account.
    AccountContext cursor = account;
    cursor.product = AgentProduct::cursor;
    EXPECT_EQ(capability(cursor),
              (AgentCapability{false, std::string(platformText(
                                          "Verify this Codex Desktop connection before starting work"))}));
    // The account does not yet carry the fingerprint of its executable, so it is asked to verify
    // the updated connection.
    EXPECT_EQ(
        capability(account),
        (AgentCapability{false, std::string(platformText("Verify the updated Codex Desktop connection"))}));
    // Recording the fingerprint of the very file the account names is the one change between the
    // refusal above and the qualification below.
    account.transportFingerprint = ExecutableFingerprint::codex(account.executable);
    EXPECT_EQ(capability(account),
              (AgentCapability{true, std::string(platformText("Native Codex Desktop delivery qualified"))}));
    // An executable that cannot be found raises an error instead of returning a capability of
    // false, so callers must handle both. The type of the error is left open.
    account.executable = base + "/missing/codex";
    EXPECT_ANY_THROW(capability(account));
}

TEST_F(ContinuationDeliveryTest,
       AnAccountFoundThroughNpmsLinkIsFingerprintedByTheLinkAndAnOlderRecordByTheSetup) {
    startWorker({});
    const testing::NpmCodexLayout npm =
        testing::NpmCodexLayout::project(tools / "npm", "0.169.0", executable);
    ContinuationConfiguration configured = configuration();
    // This configuration differs from configuration() in its executable alone, which is what
    // separates the last two expectations of the test.
    configured.executable = npm.link.string();
    const std::string build = ExecutableFingerprint::codex(npm.link.string());

    // Found through the link: the account keeps the link to run by and the script as its identity.
    const FoundExecutable found = run(io, pool->executable(npm.link.string()));
    // fs::canonical resolves symbolic links in the whole path, so the comparison also holds when
    // the temporary folder is itself reached through a link.
    EXPECT_EQ(found, (FoundExecutable{npm.link.string(), fs::canonical(npm.script).string()}));
    AccountContext account = desktopAccount(1, "acct-1", codexHome);
    // The two paths go to different fields: the resolved script becomes executable, and the link
    // becomes launchPath. Swapping them would lose the path whose fingerprint is recorded in the
    // next step.
    account.executable = found.canonical;
    account.launchPath = found.path;
    account.transportFingerprint = build;
    // The plain configuration is enough here, because the account carries its own launchPath.
    EXPECT_EQ(run(io, pool->deliveryCapability(account, configuration())),
              (AgentCapability{true, std::string(platformText("Native Codex Desktop delivery qualified"))}));

    // Stored by an earlier run with the script's path alone, which is not named "codex": the
    // configured link that leads to it stands for it, and nothing else does.
    account.launchPath.reset();
    EXPECT_EQ(run(io, pool->fingerprint(account, configured)), build);
    EXPECT_THROW(run(io, pool->fingerprint(account, configuration())), CodexConnectionIssue);
}

TEST_F(ContinuationDeliveryTest,
       NativeUsageOfAnOrganizationAccountNeedsItsOrganizationAndRecordsNothingOtherwise) {
    AccountContext account = cliAccount(AgentProduct::codex, 1);
    account.scope = AccountScope::organization;
    account.organizationID = "org-1";
    startWorker({account});
    // The account id is given without an organization, while the stored account expects "org-1".
    profiles.at(account.dataRoot).account = signedIn("acct-1");
    const ContinuationDelivery bound = delivery();
    EXPECT_EQ(outcome(pool->nativeUsage(account)), "unavailable: Native account changed");
    // The refused reading must leave no trace, or routing would hold usage for an account that was
    // not confirmed.
    EXPECT_TRUE(run(io, routing->snapshot()).observations.empty());

    // The profile is changed without restarting the worker, so the next call has to read the
    // account anew.
    profiles.at(account.dataRoot).account = signedIn("acct-1", "org-1");
    const WorkAllowance allowance = run(io, pool->nativeUsage(account));
    EXPECT_EQ(allowance.accountOrganizationID, "org-1");
    const RoutingSnapshot snapshot = run(io, routing->snapshot());
    // Exactly one observation: none from the refused call and one from this one. ASSERT stops the
    // test before the index below could run past an empty list.
    ASSERT_EQ(snapshot.observations.size(), 1u);
    EXPECT_EQ(snapshot.observations[0].capability, (AgentCapability{true, "Native included-usage reader"}));
}

} // namespace
} // namespace corvane::continuationDeliveryTests
