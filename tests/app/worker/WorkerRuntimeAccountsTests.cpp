// The account refresh that opens every refresh: pending Codex desktop qualifications are watched
// for ten minutes, and an observed one makes the default profile's desktop delivery qualified.
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/routing/NativeTransportQualification.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/ExecutableFingerprint.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/app/worker/WorkerRuntimeFixture.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/support/SequentialIdSource.hpp"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::workerRuntimeAccountsTests {
namespace {

using testing::run;

// Plants a routing journal with one desktop account and several qualifications, runs a single
// refresh over a scripted Codex profile, then reads the routing engine's snapshot back. Each
// qualification is paired with a chat in that profile which already shows its message and its
// reply, so age alone decides which ones end up with an observed turn. The account, the journal,
// the profile and the running app must agree on the tool path and the native account, and the
// journal has to be on disk before the runtime is configured.
class WorkerRuntimeAccountsTest : public testing::WorkerRuntimeFixture {
public:
    // Canonical once, here, so that the account, the fingerprints, the configured executable and
    // the app's bundle folder all use the same spelling of the path.
    const std::string tool = platform::canonicalPath(installCodexTool().string());
    testing::SequentialIdSource qualificationIDs{100};

    // The signed-in account of the default profile as a verified desktop account run by the tool.
    AccountContext desktopAccount() const {
        // No transport fingerprint is set, so the one the test finds after the refresh must have
        // come from the refresh.
        AccountContext account;
        account.id = samples::uuid(7);
        account.name = "Work";
        account.product = AgentProduct::codex;
        account.scope = AccountScope::personal;
        account.scopeVerified = true;
        account.nativeAccountID = "acct-1";
        account.billingScope = "acct-1:personal";
        account.dataRoot = codexHome();
        account.executable = tool;
        account.owner = static_cast<std::uint32_t>(::getuid());
        account.surfaces = {AgentExecutionSurface::desktop};
        return account;
    }

    // A qualification of the account's chat number `n`, dated as given, whose reply the chat shows.
    NativeTransportQualification answeredQualification(const AccountContext& account, unsigned n, Date date) {
        // Chat ids start at 20, so cases 0 to 3 get uuids 20 to 23, apart from the account's own
        // uuid 7.
        const std::string native = samples::uuid(20 + n).lowercaseText();
        NativeTransportQualification qualification = NativeTransportQualification::make(
            account.id,
            ConversationRef(ScopedCodexThread::make(account.id, CodexConversationReference{native})),
            ExecutableFingerprint::codex(tool), "turn-0", date, qualificationIDs);
        // Taken from the same account that is planted in the journal, so the qualification and the
        // account carry the same binding.
        qualification.accountBinding = account.binding();
        CodexThreadState chat{.id = ConversationRef::fromKey(native)};
        // The qualification was made with "turn-0", so "turn-1" is a different, later turn that
        // carries its message.
        chat.latestTurn = "turn-1";
        chat.messages = {{.turn = "turn-1", .text = qualification.message(), .startedAt = date}};
        chat.workspace = (folder / "project").string();
        chat.phase = "completed";
        // The reply is exactly the nonce, which ties the answer to this one qualification.
        chat.finalResponse = qualification.nonce();
        profile().chats[native] = chat;
        return qualification;
    }
};

TEST_F(WorkerRuntimeAccountsTest, APendingQualificationIsWatchedForTenMinutesAndQualifiesTheProfile) {
    const AccountContext account = desktopAccount();
    const Date now = clock.now();
    struct Case {
        const char* name;
        double age;
        bool examined;
    };
    // The window is half open: at 599 s a qualification is still examined, at exactly 600 s it no
    // longer is, and a date ahead of the clock counts as recent.
    const std::vector<Case> cases = {
        {"dated a minute ahead", -60, true},
        {"599 s old", 599, true},
        {"600 s old", 600, false},
        {"an hour old", 3600, false},
    };
    RoutingSnapshot planted{.accounts = {account}};
    planted.accountPolicyVersion = 1;
    // The list is optional and must exist before the loop appends to it through the arrow
    // operator.
    planted.qualifications.emplace();
    for (unsigned n = 0; n < cases.size(); ++n)
        planted.qualifications->push_back(answeredQualification(account, n, now.advanced(-cases[n].age)));
    std::filesystem::create_directories(paths.root());
    RoutingJournal(paths.routingJournal(), static_cast<std::uint32_t>(::getuid())).save(planted);

    configure();
    useExecutable(tool);
    // The chats are read through the running Codex app that holds the tool, as the account's.
    workspace->setRunning(std::string(CodexDesktop::bundleIdentifier),
                          {{.pid = 4242, .bundle = std::filesystem::path(tool).parent_path()}});
    // The native id equals the planted account's, so the profile reports that account as the one
    // signed in.
    profile().account = testing::WorkerFixture::signedIn("acct-1");
    refresh();

    const RoutingSnapshot routing = run(io, runtime->routing()->snapshot());
    ASSERT_TRUE(routing.qualifications);
    ASSERT_EQ(routing.qualifications->size(), cases.size());
    for (unsigned n = 0; n < cases.size(); ++n) {
        // Matched by position: qualification n was planted from case n, so the snapshot has to
        // keep the planted order.
        EXPECT_EQ(routing.qualifications->at(n).observedTurn.has_value(), cases[n].examined) << cases[n].name;
    }
    ASSERT_EQ(routing.accounts.size(), 1u);
    EXPECT_EQ(routing.accounts.front().transportFingerprint, ExecutableFingerprint::codex(tool));
    // The same refresh registers the default profile with the qualified transport.
    ASSERT_EQ(routing.observations.size(), 1u);
    EXPECT_EQ(routing.observations.front().accountID, account.id);
    EXPECT_TRUE(routing.observations.front().capability.qualified);
    EXPECT_EQ(routing.observations.front().capability.reason,
              platformText("Native Codex Desktop delivery qualified"));
}

} // namespace
} // namespace corvane::workerRuntimeAccountsTests
