// The routing commands and the native qualification checks, run against the real continuation,
// routing and native engines and the Codex backend with scripted Codex profiles.
#include "app/worker/RoutingProcedures.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/worker/ProcedureFixture.hpp"
#include "tests/support/NpmCodexLayout.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace corvane::routingProceduresTests {
namespace {

using testing::run;

class RoutingProceduresTest : public testing::ProcedureFixture {
public:
    // Initialised before the constructor body runs, which passes it to the runtime as its one
    // account.
    AccountContext owner = account(1);

    RoutingProceduresTest() {
        ContinuationConfiguration configured = configuration();
        startRuntime({owner}, configured);
    }

    // A new object each time, over the same host: what a test sets through `state` applies to the
    // next command without rebuilding anything.
    RoutingProcedures procedures() {
        return RoutingProcedures(host,
                                 RoutingProcedures::Services{.clock = sharedClock(), .owner = ::getuid()});
    }

    std::string failure(RoutingCommand command) {
        // A named local, because the coroutine from `perform` runs inside this object and a
        // temporary would be gone before `failureOf` drives it.
        RoutingProcedures routingCommands = procedures();
        return testing::failureOf(io, routingCommands.perform(std::move(command)));
    }

    // Registers a new Codex home whose profile is signed in to `native` by the program: the
    // registered account, or nothing when the registration failed (with the failure recorded).
    std::optional<AccountContext> registerProfile(const std::string& home, const std::string& native,
                                                  const std::string& program) {
        std::filesystem::create_directories(home);
        // The scripted profile is signed in before the command runs, because the registration
        // takes the native account from it. The allowance is dated from the test clock.
        WorkAllowance signedIn = fresh(clock.now());
        signedIn.accountID = native;
        signedIn.accountPlan = "pro";
        profiles.at(home).account = signedIn;
        const std::string failed =
            failure(routingCommand::RegisterCodexContext{.dataRoot = home, .executable = program});
        // Not a fatal assertion, as those cannot be used in a function that returns a value. The
        // failure is recorded here and the empty result below lets the caller stop.
        EXPECT_EQ(failed, "");
        const RoutingSnapshot registered = run(io, routing->snapshot());
        // Looks the account up by the native id given by the caller, since its context id is not
        // known to the test beforehand.
        const auto added = std::ranges::find(registered.accounts, native, &AccountContext::nativeAccountID);
        if (!failed.empty() || added == registered.accounts.end())
            return std::nullopt;
        return *added;
    }
};

TEST_F(RoutingProceduresTest, AssignNeedsAnExistingProjectEvenWithoutAWorkQueue) {
    // Both ids are random, so the project cannot exist; the host has no work queue either, and the
    // refusal still names the project.
    EXPECT_EQ(failure(routingCommand::Assign{.taskID = platform::randomUuid(),
                                             .routing = TaskRouting{.projectID = platform::randomUuid(),
                                                                    .preferredProduct = std::nullopt}}),
              "invalid: Choose an existing routing project");
    EXPECT_EQ(failure(routingCommand::Assign{.taskID = platform::randomUuid()}), "")
        << "clearing changes nothing";
}

TEST_F(RoutingProceduresTest, ACodexProfileIsRegisteredOnlyFromAbsolutePaths) {
    // Each names the path that is not absolute; the Mac says one sentence for both.
    const auto sentence = [](const char* onLinux) {
        return std::string("invalid: ") +
               (builtForTheMac ? "Choose an existing native profile and app" : onLinux);
    };
    // A leading tilde is not expanded, so "~/.codex" counts as a relative path. In this call the
    // program is the valid one and in the next the home is, so each sentence can be traced to one
    // bad path.
    EXPECT_EQ(failure(routingCommand::RegisterCodexContext{.dataRoot = "~/.codex", .executable = executable}),
              sentence("Give the additional profile's Codex home folder as an absolute path"));
    EXPECT_EQ(failure(routingCommand::RegisterCodexContext{.dataRoot = codexHome, .executable = "codex"}),
              sentence("Give the additional profile's codex program as an absolute path"));
    EXPECT_TRUE(profiles.made.empty()) << "no reader is made for a refused profile";

    // The same command with two absolute paths succeeds, which shows that the refusals above came
    // from the paths alone.
    const std::optional<AccountContext> added = registerProfile(base + "/other-codex", "acct-2", executable);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->dataRoot, base + "/other-codex");
}

TEST_F(RoutingProceduresTest, AProfileRegisteredThroughNpmsLinkRunsByTheLink) {
    const testing::NpmCodexLayout npm =
        testing::NpmCodexLayout::project(tools / "npm", "0.169.0", executable);
    const std::string npmHome = base + "/npm-codex";
    const std::optional<AccountContext> added = registerProfile(npmHome, "acct-npm", npm.link.string());
    ASSERT_TRUE(added);
    // The pair holds the program first and the home second. `back()` is the latest reader made,
    // the one for this registration.
    EXPECT_EQ(profiles.made.back(), std::pair(npm.link.string(), npmHome))
        << "its profile is read through the link";
    // Two paths are kept for one program: `executable` is the resolved script, while `launchPath`
    // stays the link the user chose. Mixing them up would start the script directly, the form
    // refused below.
    EXPECT_EQ(added->executable, std::filesystem::canonical(npm.script).string());
    EXPECT_EQ(added->launchPath, npm.link.string());
    // The script itself is not what npm installs as "codex": chosen directly it is refused.
    EXPECT_EQ(
        failure(routingCommand::RegisterCodexContext{.dataRoot = npmHome, .executable = npm.script.string()}),
        CodexConnectionIssue(CodexConnectionIssue::wrongExecutable).what());
}

TEST_F(RoutingProceduresTest, NativeChecksNeedAResumedRuntimeAndAConfirmedStop) {
    // Without the confirmation the command is refused, whatever the thread and run are.
    EXPECT_EQ(failure(routingCommand::ResolveNativeQualification{
                  .thread = ChatDesignation("t"), .runID = platform::randomUuid(), .stopped = false}),
              "invalid: Confirm the native run and its tools stopped before resolving");
    // A text that names no native session is refused before the registry is asked.
    for (const std::string& text :
         {std::string("019a7c1e-0000-7000-8000-000000000001"), std::string("agent:x")})
        EXPECT_EQ(failure(routingCommand::ResolveNativeQualification{
                      .thread = ChatDesignation(text), .runID = platform::randomUuid(), .stopped = true}),
                  "The data cannot be used.")
            << text;
    // Reaches the procedures through the shared host. The account is a registered one, so the
    // refusal comes from the pause and not from an unknown id.
    state->desiredPause = true;
    EXPECT_EQ(failure(routingCommand::QualifyCLI{.accountID = owner.id, .workspace = base}),
              "unavailable: Resume Corvane and finish existing queue work before qualification");
}

TEST_F(RoutingProceduresTest, AQualificationOfAnUnknownAccountIsAdmittedUpToOneTurn) {
    // An account missing from the routing snapshot has a limit of 1, and with 0 turns held the
    // concurrency check passes. The test therefore only rules out the concurrency refusal and
    // leaves open which other message the command ends with.
    const std::string refused =
        failure(routingCommand::QualifyCLI{.accountID = platform::randomUuid(), .workspace = base});
    EXPECT_NE(refused,
              "unavailable: Managed concurrency is reserved; reconcile existing turns before qualification")
        << "no turn is held, so the registry decides";
}

TEST(RoutingQualificationConcurrency, CountsHeldTurnsAndReservationsAgainstBothLimits) {
    const Uuid account = *Uuid::parse("00000000-0000-0000-0000-000000000001");
    const Uuid other = *Uuid::parse("00000000-0000-0000-0000-000000000002");
    // By default a submitted turn that has not finished, which is what occupies a place. Passing
    // no owner models a turn whose account is unknown.
    const auto heldTurn = [](std::optional<Uuid> owner, ContinuationState state = ContinuationState::queued) {
        ContinuationAction action;
        action.state = state;
        action.submittedAt = Date{10};
        action.accountContextID = owner;
        return action;
    };
    // Without `ownLimit` the account is left out of the snapshot altogether, which is how the
    // cases below describe an unknown account; the overall limit is set either way.
    const auto routingWith = [&](std::int64_t overall, std::optional<std::int64_t> ownLimit) {
        RoutingSnapshot routing;
        routing.configuration.maximumConcurrentTasks = overall;
        if (ownLimit) {
            AccountContext context;
            context.id = account;
            context.maximumConcurrentTasks = *ownLimit;
            routing.accounts.push_back(context);
        }
        return routing;
    };
    // Still in the queued state, so the finish time alone is what frees its place.
    ContinuationAction finished = heldTurn(std::nullopt);
    finished.executionFinishedAt = Date{20};
    // A case fits when the held turns and reservations stay below both limits. One turn of another
    // account with limits 5 overall and 1 own counts 1 of 5 and 0 of 1, so it fits; with an
    // overall limit of 1 it counts 1 of 1 and does not. A turn or reservation without an account
    // is charged to the account asked about, so an own limit of 1 is already used up.
    const struct Case {
        const char* name;
        std::vector<ContinuationAction> actions;
        std::vector<DispatchReservation> reservations;
        RoutingSnapshot routing;
        bool fits;
    } cases[] = {
        {"an overall limit of 0 never fits", {}, {}, routingWith(0, 5), false},
        {"an unknown account has a limit of 1", {}, {}, routingWith(5, std::nullopt), true},
        {"a turn without an account counts for it",
         {heldTurn(std::nullopt)},
         {},
         routingWith(5, std::nullopt),
         false},
        {"another account's turn counts only overall",
         {heldTurn(other)},
         {},
         routingWith(5, std::nullopt),
         true},
        {"and fills the overall limit", {heldTurn(other)}, {}, routingWith(1, 3), false},
        {"a finished turn holds nothing", {finished}, {}, routingWith(1, 1), true},
        {"a pending action holds nothing",
         {heldTurn(account, ContinuationState::pending)},
         {},
         routingWith(1, 1),
         true},
        {"an uncertain turn is held",
         {heldTurn(account, ContinuationState::uncertain)},
         {},
         routingWith(5, 1),
         false},
        {"a reservation without an account counts",
         {},
         {DispatchReservation{.thread = ConversationRef::fromKey("t")}},
         routingWith(5, 1),
         false},
        {"the account's own limit", {heldTurn(account)}, {}, routingWith(5, 2), true},
    };
    // Checks the static function directly, so no engine or host is needed; the case's name
    // identifies the row that failed.
    for (const Case& each : cases)
        EXPECT_EQ(
            RoutingProcedures::concurrencyAvailable(each.actions, each.reservations, each.routing, account),
            each.fits)
            << each.name;
}

} // namespace
} // namespace corvane::routingProceduresTests
