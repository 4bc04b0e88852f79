/*
 * Checks how the routing engine turns discovered or migrated accounts into registered contexts,
 * and what it writes to its journal while doing so. Tests call start() to open an engine on the
 * journal, feed it contexts and allowance readings, then compare the live view from registered()
 * and snapshot() with stored() or the raw journal bytes. Time comes from a clock that the tests
 * move by hand, so reset and verification times are exact. Where a test plants or removes the
 * journal, this has to happen before start() so that the new engine begins from that state.
 */
#include "domain/text/NumberText.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <filesystem>
#include <fstream>

namespace corvane::accountRegistrationTests {
namespace {

using testing::cap;
using testing::run;
using testing::uuid;
namespace rc = routingCommand;
namespace cs = connectionSetting;

// Reappears in the ids and pool names of the reset samples, so the expected texts below depend on
// it.
constexpr std::string_view fiveHour = "primary";

// Five hours are 18000 seconds, which is why later tests move a reset by that amount to get the
// following window.
WorkAllowanceWindow window(Date resetsAt, double usedPercent) {
    return WorkAllowanceWindow{.name = std::string(fiveHour),
                               .usedPercent = usedPercent,
                               .resetsAt = resetsAt,
                               .durationMinutes = WorkAllowanceWindow::fiveHourMinutes};
}

// A verified subscription reading for acct-1. The window list may be empty where only the time of
// the observation matters.
WorkAllowance allowance(Date observedAt, std::vector<WorkAllowanceWindow> windows) {
    return WorkAllowance{.observedAt = observedAt,
                         .subscription = true,
                         .windows = std::move(windows),
                         .source = "app-server",
                         .accountID = "acct-1",
                         .accountPlan = "plus"};
}

class AccountRegistrationTest : public testing::RoutingEngineFixture {
public:
    // A program named "codex" that the connection setup accepts as the configured selection.
    std::string codexProgram() const {
        // The folder has to be created first, since opening a file for writing does not create its
        // parents.
        const std::filesystem::path program = folder / "bin" / "codex";
        std::filesystem::create_directories(program.parent_path());
        std::ofstream(program) << "#!/bin/sh\n";
        // A newly written file is not executable; owner_all adds the execute bit that a program
        // needs.
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        return base + "/bin/codex";
    }
};

// Rediscovery refreshes only what is observed, in memory: verification time and capability move
// on, while the user's name, switch and budget stay and the journal is untouched.
TEST_F(AccountRegistrationTest, RediscoveryKeepsTheUsersSettingsAndWritesNothing) {
    start();
    const AccountContext discovered = account(1);
    const Uuid id = run(io, engine->discovered(discovered, std::nullopt, {}));
    run(io, engine->command(rc::Connection{id, cs::Name{"My work account"}}));
    run(io, engine->command(rc::Connection{id, cs::Enabled{false}}));
    const AccountBudget capped{true, {cap(40), cap(60, 10080)}}; // not in the order of cap ids
    run(io, engine->command(rc::Budget{id, capped, discovered.budget}));
    // Taken after the three commands, so any write that rediscovery makes would show as a
    // difference.
    const std::string bytes = journalBytes();
    const std::int64_t before = revision();

    // Without a later time, a refreshed identityVerifiedAt could not be told from the first one.
    clock.advance(600);
    AccountContext again = account(1);
    again.id = uuid(77); // discovery makes a new id every time; the binding is what matches
    // Answers with the id given at first registration, not with 77.
    EXPECT_EQ(run(io, engine->discovered(again, allowance(clock.now(), {}), testing::capability(true))), id);

    const AccountContext kept = registered(id);
    EXPECT_EQ(kept.name, "My work account");
    EXPECT_FALSE(kept.enabled);
    EXPECT_EQ(kept.budget, capped);
    EXPECT_EQ(kept.identityVerifiedAt, clock.now());
    EXPECT_EQ(snapshot().observations.at(0).capability.qualified, true);
    EXPECT_EQ(snapshot().accounts.size(), 1u);
    // Bytes and revision are both compared, since a rewrite that keeps the revision would
    // otherwise go unnoticed.
    EXPECT_EQ(journalBytes(), bytes);
    EXPECT_EQ(revision(), before);
}

// A second way into the same account must not loosen its limits, so the budget the new context
// brings is replaced.
TEST_F(AccountRegistrationTest, ANewContextOfAKnownVerifiedAccountTakesTheStrictestSiblingBudget) {
    start();
    AccountContext desktop = account(1);
    // 10080 minutes are seven days, so the sibling has a weekly cap of 70 percent next to one of
    // 50.
    desktop.budget = AccountBudget{false, {cap(70, 10080), cap(50)}}; // in the order of cap ids
    run(io, engine->discovered(desktop, std::nullopt, {}));

    AccountContext commandLine = account(2); // the same verified account through another data folder
    commandLine.surfaces = {AgentExecutionSurface::cli};
    // Looser than the sibling's caps and with the other flag value, so a budget that was kept or
    // merged by mistake would be visible.
    commandLine.budget = AccountBudget{true, {cap(95)}};
    const Uuid id = run(io, engine->discovered(commandLine, std::nullopt, {}));

    EXPECT_EQ(registered(id).budget, desktop.budget);
    EXPECT_EQ(stored().accounts.at(1).budget, desktop.budget);

    // Another account is left to its own budget.
    AccountContext other = account(3, "acct-2");
    // The billing scope changes along with the account id, so this context shares neither with the
    // first two.
    other.billingScope = "acct-2:personal";
    other.budget = AccountBudget{true, {cap(95)}};
    EXPECT_EQ(registered(run(io, engine->discovered(other, std::nullopt, {}))).budget, other.budget);
}

TEST_F(AccountRegistrationTest, DefaultContextsAreClassifiedFromTheFreshAllowance) {
    // The members after refusal have default initialisers, so refused cases can leave them out.
    struct Case {
        const char* name;
        std::optional<std::string> accountID;
        std::optional<std::string> plan;
        std::optional<std::string> organization;
        std::optional<AgentTargetIdentity> identity;
        std::string refusal; // empty when the context is registered
        std::string contextName{};
        AccountScope scope{};
        std::optional<std::string> organizationID{};
        std::string billingScope{};
    };
    const AgentTargetIdentity cursorTeam =
        testing::targetIdentity(AgentProvider::cursor, "team:abc", base + "/cursor", "/usr/bin/cursor-agent");
    // The reading says team:abc and the identity team:xyz; this disagreement is what gets refused.
    AgentTargetIdentity otherTeam = cursorTeam;
    otherTeam.accountID = "team:xyz";
    // Reading and identity agree here, but "user:abc" names no team from which an organisation
    // could be taken.
    AgentTargetIdentity noTeam = cursorTeam;
    noTeam.accountID = "user:abc";
    // A personal plan, in whatever case it is spelt here, gives the billing scope
    // "acct-1:personal". An organisation replaces the last part, giving "acct-1:org-7". For Cursor
    // the organisation is what follows "team:", so team:abc yields abc and the scope
    // "team:abc:abc".
    const Case cases[] = {
        {"plan Pro", "acct-1", "Pro", std::nullopt, std::nullopt, "", "Codex · personal",
         AccountScope::personal, std::nullopt, "acct-1:personal"},
        {"plan team without organisation", "acct-1", "team", std::nullopt, std::nullopt,
         "unavailable: Enterprise workspace identity needs verification"},
        {"no plan", "acct-1", std::nullopt, "org-7", std::nullopt, "", "Codex · organization",
         AccountScope::organization, "org-7", "acct-1:org-7"},
        {"no plan and no organisation", "acct-1", std::nullopt, std::nullopt, std::nullopt,
         "unavailable: Enterprise workspace identity needs verification"},
        {"no account id", std::nullopt, "plus", std::nullopt, std::nullopt,
         "unavailable: Native account identity is unavailable; automatic work is held"},
        {"Cursor team", "team:abc", std::nullopt, std::nullopt, cursorTeam, "", "Cursor · Brinlow",
         AccountScope::organization, "abc", "team:abc:abc"},
        {"Cursor identity of another account", "team:abc", std::nullopt, std::nullopt, otherTeam,
         "unavailable: Cursor organization identity is unavailable"},
        {"Cursor account without team", "user:abc", std::nullopt, std::nullopt, noTeam,
         "unavailable: Cursor organization identity is unavailable"},
    };
    const std::string codex = codexProgram();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty journal, so the count of one account at the end belongs
        // to this case alone.
        std::filesystem::remove(journalPath);
        start();
        WorkAllowance fresh = testing::reading(clock.now(), c.accountID, c.plan);
        fresh.accountOrganizationID = c.organization;
        // The configuration names Codex in every case, even for Cursor, where the identity has to
        // win. A found executable is passed only when there is no identity.
        DefaultContextRequest request{
            .fresh = fresh,
            .identity = c.identity,
            .configuration =
                ContinuationConfiguration{.executable = codex, .codexHome = base + "/codex-home"},
            .executable = c.identity ? std::nullopt : std::optional(FoundExecutable{codex, codex}),
            .legacy = WorkQueueConfiguration{.maximumUsedPercent = 70,
                                             .capWindow = WorkAllowanceCapWindow::weekly,
                                             .subscriptionOnlyVerified = true},
            .owner = testing::journalOwner};
        std::optional<Uuid> id;
        // failureOf takes a coroutine without a result, so the id leaves through the captured
        // reference. The lambda is a temporary that the coroutine still uses; it lives to the end
        // of this statement, and failureOf has run the coroutine by then.
        const std::string failure = failureOf(
            [&]() -> asio::awaitable<void> { id = co_await engine->migrateDefaultContext(request); }());
        EXPECT_EQ(failure, c.refusal);
        if (!c.refusal.empty()) {
            // A refusal must leave no half-registered account. The case ends here because there is
            // no id to look up.
            EXPECT_TRUE(snapshot().accounts.empty());
            continue;
        }
        ASSERT_TRUE(id);
        const AccountContext context = registered(*id);
        EXPECT_EQ(context.name, c.contextName);
        EXPECT_EQ(context.scope, c.scope);
        EXPECT_EQ(context.organizationID, c.organizationID);
        EXPECT_EQ(context.billingScope, c.billingScope);
        EXPECT_EQ(context.scopeVerified, true);
        EXPECT_EQ(context.owner, testing::journalOwner);
        if (c.identity) {
            EXPECT_EQ(context.product, AgentProduct::cursor);
            EXPECT_EQ(context.surfaces,
                      (std::vector{AgentExecutionSurface::cli, AgentExecutionSurface::desktop}));
            EXPECT_EQ(context.dataRoot, base + "/cursor");
            // No Cursor queue policy: no cap and no billing confirmation.
            EXPECT_EQ(context.budget, AccountBudget{});
        } else {
            EXPECT_EQ(context.product, AgentProduct::codex);
            EXPECT_EQ(context.surfaces, std::vector{AgentExecutionSurface::desktop});
            EXPECT_EQ(context.dataRoot, base + "/codex-home");
            EXPECT_EQ(context.executable, codex);
            // The older queue settings carry over: 70 percent weekly becomes a cap over 10080
            // minutes, and the verified subscription flag becomes the budget's first member.
            EXPECT_EQ(context.budget, (AccountBudget{true, {cap(70, 10080)}}));
        }
        EXPECT_EQ(stored().accounts.size(), 1u);
    }
}

// Two paths are kept: executable, the canonical one, identifies the installation, and launchPath
// is the one to start it by.
TEST_F(AccountRegistrationTest, ACodexContextRunsByThePathItWasFoundByAndIsKnownByItsCanonicalOne) {
    // npm's layout: "codex" is a link to the package's script, which is the installation.
    const std::string script = base + "/npm/lib/node_modules/@openai/codex/bin/codex.js";
    // Both paths are plain text here and no such files are created; FoundExecutable carries the
    // pair of link and target.
    const std::string link = base + "/npm/bin/codex";
    DefaultContextRequest request{
        .fresh = testing::reading(clock.now(), "acct-1", "plus"),
        .configuration = ContinuationConfiguration{.executable = link, .codexHome = base + "/codex-home"},
        .executable = FoundExecutable{link, script},
        .owner = testing::journalOwner};
    start();
    AccountContext earlier = registered(run(io, engine->migrateDefaultContext(request)));
    EXPECT_EQ(earlier.executable, script);
    EXPECT_EQ(earlier.launchPath, link);
    EXPECT_EQ(earlier.launchExecutable(), link);

    // An earlier run stored the script's path alone: found through the link, it is the same account.
    earlier.launchPath.reset();
    // Replaces the stored state with an account that has no launchPath; the start that follows
    // loads it.
    plant(RoutingSnapshot{.accounts = {earlier}});
    start();
    // The canonical path still matches, so the old id comes back and the missing launchPath is
    // filled in.
    EXPECT_EQ(run(io, engine->migrateDefaultContext(request)), earlier.id);
    EXPECT_EQ(registered(earlier.id).launchPath, link);

    // Seen again through a conversation's identity, which knows the script alone, it keeps the link.
    request.identity = testing::targetIdentity(AgentProvider::codex, "acct-1", base + "/codex-home", script);
    // Leaves the identity as the only source of a path, and it knows nothing of the link. The
    // stored launchPath must not be lost for that.
    request.executable.reset();
    EXPECT_EQ(run(io, engine->migrateDefaultContext(request)), earlier.id);
    EXPECT_EQ(registered(earlier.id).launchPath, link);
    EXPECT_EQ(snapshot().accounts.size(), 1u);

    // Without an identity or a found executable no Codex context can be made.
    request.identity.reset();
    // The configuration still names the link, but a configured path alone is not enough. The
    // expected text comes from the issue type, so it follows any change of wording.
    EXPECT_EQ(failureOf(engine->migrateDefaultContext(request)),
              CodexConnectionIssue(CodexConnectionIssue::executableMissing).what());
}

TEST_F(AccountRegistrationTest, ACursorInventoryTakesTheOlderCursorPolicyOfItsAccount) {
    start();
    AccountContext cursor = account(1, "team:abc");
    cursor.product = AgentProduct::cursor;
    cursor.scope = AccountScope::organization;
    cursor.organizationID = "abc";
    cursor.billingScope = "team:abc:abc";
    // Empty on purpose, so the cap found after registration can only come from the older policy.
    cursor.budget = AccountBudget{};
    // The policy's account id equals the cursor account's, and its 40 percent becomes a cap with
    // no window named.
    const WorkQueueConfiguration legacy{.cursor = CursorQueuePolicy{.maximumUsedPercent = 40,
                                                                    .accountID = "team:abc",
                                                                    .subscriptionOnlyVerified = true}};

    const Uuid id = run(io, engine->inventoryCursor(cursor, legacy, {}));
    EXPECT_EQ(registered(id).budget, (AccountBudget{true, {AllowanceCap{.percent = 40}}}));

    // The same account is already registered, yet an unverified scope is refused all the same.
    AccountContext unverified = cursor;
    unverified.scopeVerified = false;
    EXPECT_EQ(failureOf(engine->inventoryCursor(unverified, legacy, {})),
              "invalid: Expected verified native Cursor identity");
}

// When a new reading shows that a window has passed its reset, the engine keeps one sample of how
// much allowance was left unused under the cap.
TEST_F(AccountRegistrationTest, AReachedResetIsSampledOncePerPoolAndResetTime) {
    start();
    AccountContext context = account(1);
    context.budget = AccountBudget{true, {cap(90)}};
    const Date observed = clock.now();
    const Date reset = observed.advanced(30);
    // Observed 30 s before the reset with 80 percent used, which is close enough for the remainder
    // to count.
    const Uuid id = run(io, engine->discovered(context, allowance(observed, {window(reset, 80)}), {}));
    const std::int64_t before = revision();

    // Moves 70 s past the reset. The next reading then shows the following window, five hours
    // later.
    clock.advance(100);
    const WorkAllowance afterReset = allowance(clock.now(), {window(reset.advanced(18000), 5)});
    run(io, engine->discovered(context, afterReset, {}));

    std::vector<AllowanceResetSample> samples = snapshot().resetSamples.value();
    ASSERT_EQ(samples.size(), 1u);
    using namespace std::string_literals;
    // The s suffix is needed because the id contains zero bytes; an ordinary C string would end at
    // the first one. The last part is the reset in Unix seconds, 30 after the clock's 1700000000.
    EXPECT_EQ(samples[0].id, id.text() + ":openai\0acct-1:personal\0primary:1700000030.0"s);
    EXPECT_EQ(samples[0].pool, "5-hour · primary");
    EXPECT_EQ(samples[0].reset, reset);
    // The time of the last reading before the reset, not the time at which the reset was noticed.
    EXPECT_EQ(samples[0].observedAt, observed);
    // The cap of 90 less the 80 percent used leaves 10.
    EXPECT_EQ(samples[0].remainingBelowCeiling, 10);
    EXPECT_EQ(revision(), before + 1);
    EXPECT_EQ(stored().resetSamples, snapshot().resetSamples);

    // The same reset seen again adds nothing and stores nothing.
    run(io, engine->observe(id, allowance(observed, {window(reset, 80)}), {}));
    // The pair of readings that made the first sample is repeated. The sample's id already exists,
    // so neither the list nor the revision grows.
    run(io, engine->discovered(context, afterReset, {}));
    EXPECT_EQ(snapshot().resetSamples.value().size(), 1u);
    EXPECT_EQ(revision(), before + 1);

    // An observation two minutes before its reset says nothing about what expired unused.
    const Date laterReset = reset.advanced(18000);
    // 50 percent used under a cap of 90 would leave 40, but at 120 s before the reset that figure
    // is too old to be recorded.
    run(io, engine->observe(id, allowance(laterReset.advanced(-120), {window(laterReset, 50)}), {}));
    clock.set(laterReset.advanced(10));
    run(io, engine->discovered(context, allowance(clock.now(), {window(laterReset.advanced(18000), 0)}), {}));
    samples = snapshot().resetSamples.value();
    ASSERT_EQ(samples.size(), 2u);
    // Builds the time with the same number formatting as the id, here for 1700018030, five hours
    // after the first reset.
    EXPECT_EQ(samples[1].id, id.text() + ":openai\0acct-1:personal\0primary:"s +
                                 text::shortestDecimal(laterReset.unixSeconds()));
    // The reset itself is still recorded; only the amount left is absent.
    EXPECT_FALSE(samples[1].remainingBelowCeiling);
}

// With two accounts on one home, a lookup must answer nothing rather than pick one, because work
// could otherwise go to the wrong account.
TEST_F(AccountRegistrationTest, LookupsAnswerOnlyAnUnambiguousAccount) {
    start();
    AccountContext first = account(1);
    AccountContext second = account(2, "acct-2");
    second.billingScope = "acct-2:personal";
    second.dataRoot = first.dataRoot; // two signed-in accounts on one Codex home
    run(io, engine->discovered(first, std::nullopt, {}));
    run(io, engine->discovered(second, std::nullopt, {}));

    // Product and home fit both accounts and no account id is given, so there is no answer.
    EXPECT_FALSE(run(io, engine->matching(AgentProduct::codex, first.dataRoot, std::nullopt)));
    // The extra "/./" shows that homes are compared as paths, not as text; the account id then
    // settles which one is meant.
    EXPECT_EQ(run(io, engine->matching(AgentProduct::codex, first.dataRoot + "/./", "acct-2")).value().id,
              uuid(2));
    // Home and account id fit the second account, but the product has to match too.
    EXPECT_FALSE(run(io, engine->matching(AgentProduct::cursor, first.dataRoot, "acct-2")));

    WorkTarget named;
    named.accountContextID = uuid(1);
    EXPECT_EQ(run(io, engine->account(named)).value().id, uuid(1));
    // Knows only the shared home, so it is as ambiguous as the first lookup.
    WorkTarget onHome;
    onHome.codexHome = first.dataRoot;
    EXPECT_FALSE(run(io, engine->account(onHome)));
    // The identity adds the account id to the same home, which is enough to single out the second
    // account.
    WorkTarget identified;
    identified.identity =
        testing::targetIdentity(AgentProvider::codex, "acct-2", first.dataRoot, "/usr/bin/codex");
    EXPECT_EQ(run(io, engine->account(identified)).value().id, uuid(2));
}

} // namespace
} // namespace corvane::accountRegistrationTests
