/*
 * Checks how account contexts are reduced to account summaries. A context with a confirmed,
 * complete scope yields an identity, and contexts with equal identities fall into one summary,
 * whose ID is the identity's key; a context without an identity gets a summary of its own. Inside
 * a summary the contexts are grouped again into connections by surface and data root, while their
 * names and budgets become one value. The tests climb that path from key to summary and end with
 * the budget merge. They copy shared sample contexts and change them, so many expected literals
 * depend on the sample values.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/AccountSummary.hpp"
#include "domain/routing/VerifiedAccountIdentity.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace corvane::accountSummaryTests {
namespace {

using json::DecodingError;
using samples::uuid;

// A fixed locale handed to the summary tests, so that their name comparison does not depend on the
// machine's settings.
const text::NameCollation collation("en_US");

TEST(VerifiedAccountIdentity, KeyPrefixesEveryPartWithItsLength) {
    const VerifiedAccountIdentity identity{AgentProduct::codex, "acct-7", std::nullopt, 42, "plus"};
    // Read it as length, colon, part: 5:codex, 6:acct-7, 4:none, 2:42, 4:plus. The lengths keep
    // neighbouring parts apart, so different identities cannot run together into one key.
    EXPECT_EQ(identity.key(), "5:codex6:acct-74:none2:424:plus");
    VerifiedAccountIdentity organisation = identity;
    // An empty organisation still counts as present: it is written as "some:" with length 5,
    // whereas an absent one is "none" with length 4.
    organisation.organizationID = "";
    EXPECT_EQ(organisation.key(), "5:codex6:acct-75:some:2:424:plus");
    // A colon inside a value needs no escaping, because the length 8 of "some:o:1" already tells
    // where the part ends.
    organisation.organizationID = "o:1";
    // The length counts UTF-8 bytes, not characters, so this single letter is written with length
    // 2.
    organisation.nativeAccountID = "é";
    EXPECT_EQ(organisation.key(), "5:codex2:\u00E98:some:o:12:424:plus");
}

TEST(VerifiedAccountIdentity, NeedsAVerifiedClassifiedAndCompleteContext) {
    const AccountContext verified = samples::account(1);
    ASSERT_TRUE(VerifiedAccountIdentity::of(verified));
    EXPECT_EQ(*VerifiedAccountIdentity::of(verified),
              (VerifiedAccountIdentity{AgentProduct::codex, "acct-7", std::nullopt, 501, "plus"}));

    // Each change alone must be enough to lose the identity. The last two show that organization
    // scope needs an organisation ID that is both present and non-empty, although the unchanged
    // sample is accepted without one.
    const std::function<void(AccountContext&)> unverifying[] = {
        [](AccountContext& c) { c.scopeVerified.reset(); },
        [](AccountContext& c) { c.scopeVerified = false; },
        [](AccountContext& c) { c.scope = AccountScope::unclassified; },
        [](AccountContext& c) { c.nativeAccountID.clear(); },
        [](AccountContext& c) { c.billingScope.clear(); },
        [](AccountContext& c) { c.scope = AccountScope::organization; },
        [](AccountContext& c) {
            c.scope = AccountScope::organization;
            c.organizationID = "";
        },
    };
    for (const auto& change : unverifying) {
        AccountContext context = verified;
        change(context);
        EXPECT_FALSE(VerifiedAccountIdentity::of(context));
        // The context is compared with itself because two absent identities would be equal as
        // plain optionals; sharing must also require that an identity exists.
        EXPECT_FALSE(context.sharesVerifiedAccount(context));
    }

    // Name, folder, executable, surfaces, priority and budget may all differ between contexts of
    // one account, since the identity holds none of them.
    AccountContext other = samples::account(2);
    other.name = "Other";
    other.dataRoot = "/elsewhere";
    other.executable = "/Applications/Codex.app/Contents/MacOS/Codex";
    other.surfaces = {};
    other.priority = 5;
    other.budget = AccountBudget{};
    EXPECT_TRUE(verified.sharesVerifiedAccount(other));
    other.owner = 502;
    EXPECT_FALSE(verified.sharesVerifiedAccount(other));
    other.owner = 501;
    // Native account IDs are compared byte for byte, so a change of case makes another account.
    other.nativeAccountID = "ACCT-7";
    EXPECT_FALSE(verified.sharesVerifiedAccount(other));
}

TEST(AccountContext, ConnectionSurfaceFollowsSurfacesThenTheExecutable) {
    // Desktop needs both an executable in an .app bundle and a surface list that is empty or names
    // desktop. The path check has to match the whole ".app" component: "/opt/codex.apps/bin/codex"
    // merely contains those letters and stays cli.
    const struct {
        std::vector<AgentExecutionSurface> surfaces;
        std::string executable;
        AgentExecutionSurface surface;
    } cases[] = {
        {{AgentExecutionSurface::desktop, AgentExecutionSurface::cli},
         "/Applications/Codex.app/Contents/MacOS/codex",
         AgentExecutionSurface::desktop},
        {{AgentExecutionSurface::cli},
         "/Applications/Codex.app/Contents/MacOS/codex",
         AgentExecutionSurface::cli},
        {{}, "/Applications/Codex.app", AgentExecutionSurface::desktop},
        {{AgentExecutionSurface::desktop}, "/opt/codex.apps/bin/codex", AgentExecutionSurface::cli},
        {{AgentExecutionSurface::desktop}, "/usr/bin/codex", AgentExecutionSurface::cli},
    };
    for (const auto& c : cases) {
        AccountContext context = samples::account(1);
        context.surfaces = c.surfaces;
        context.executable = c.executable;
        EXPECT_EQ(context.connectionSurface(), c.surface) << c.executable;
    }
}

TEST(ExecutionConnection, GroupsContextsBySurfaceAndDataRoot) {
    AccountContext codex = samples::account(3); // desktop and cli on /home/me/.codex
    codex.executable = "/Applications/Codex.app/Contents/MacOS/codex";
    // This context serves two surfaces and has a fingerprint for each. The desktop connection must
    // carry this one, not the cli one set below it.
    codex.transportFingerprint = "desktop-fp";
    codex.cliTransportFingerprint = "cli-fp";
    AccountContext olderCli = samples::account(1); // cli only on the same folder, verified earlier
    olderCli.surfaces = {AgentExecutionSurface::cli};
    // Being verified 100 seconds earlier keeps this context from leading the cli group, although
    // it has the lowest ID.
    olderCli.identityVerifiedAt = samples::now.advanced(-100);
    AccountContext newerCli = samples::account(2);
    newerCli.surfaces = {AgentExecutionSurface::cli};
    newerCli.cliTransportFingerprint = "newer-cli-fp";
    AccountContext claude = samples::account(4);
    claude.product = AgentProduct::claudeCode;
    claude.surfaces = {};
    claude.dataRoot = "/home/me/.claude";

    // Context 3 has two observations, and the desktop connection is expected to carry the first in
    // list order, even though the second has a later date.
    const std::vector<AccountObservation> observations{
        AccountObservation{uuid(1), std::nullopt, AgentCapability{}, Date{1}},
        AccountObservation{uuid(3), std::nullopt, AgentCapability{true, "first"}, Date{2}},
        AccountObservation{uuid(3), std::nullopt, AgentCapability{true, "second"}, Date{3}},
    };
    const std::vector contexts{codex, olderCli, newerCli, claude};
    const auto connections = ExecutionConnection::of("S", contexts, observations);
    // Connections come out ordered by ID, not in the order of the contexts. Context 3 appears
    // twice, as a further member of the cli group and as the lead of the desktop one. The cli
    // group has no observation although members 1 and 3 were observed, because the observation
    // belongs to its lead, context 2.
    const std::vector<ExecutionConnection> expected{
        {"S:cli:/home/me/.claude", AgentExecutionSurface::cli, uuid(4), {}, std::nullopt, std::nullopt},
        {"S:cli:/home/me/.codex",
         AgentExecutionSurface::cli,
         uuid(2),
         {uuid(1), uuid(3)},
         std::nullopt,
         "newer-cli-fp"},
        {"S:desktop:/home/me/.codex",
         AgentExecutionSurface::desktop,
         uuid(3),
         {},
         observations[1],
         "desktop-fp"},
    };
    EXPECT_EQ(connections, expected);
}

AccountContext verifiedNamed(unsigned id, std::string name) {
    AccountContext context = samples::account(id);
    context.name = std::move(name);
    return context;
}

TEST(AccountSummary, MergesContextsOfOneVerifiedAccount) {
    AccountContext second = verifiedNamed(1, "  Work\n");
    AccountContext first = verifiedNamed(2, "Work");
    first.budget.caps.push_back(AllowanceCap{"weekly", std::nullopt, 90});
    // The contexts are passed in reverse ID order, so the sorted contextIDs expected below cannot
    // come from the input order.
    const auto summaries = AccountSummary::make(std::vector{first, second}, {}, collation);
    ASSERT_EQ(summaries.size(), 1u);
    const AccountSummary& summary = summaries.front();
    EXPECT_EQ(summary.id, "5:codex6:acct-74:none3:5014:plus");
    EXPECT_EQ(summary.name, "Work");
    EXPECT_FALSE(summary.namesDisagree);
    EXPECT_TRUE(summary.verified);
    EXPECT_EQ(summary.contextIDs, (std::vector{uuid(1), uuid(2)}));
    // The weekly cap that context 2 adds does not reach the merged budget; the difference shows up
    // as a policy conflict instead.
    EXPECT_EQ(summary.budget, second.budget);
    EXPECT_TRUE(summary.policyConflict);
    // Both contexts use the same data root, so the two connections stand for two surfaces, not for
    // two contexts.
    EXPECT_EQ(summary.connections.size(), 2u);

    const auto document = json::encode(summary);
    EXPECT_EQ(json::decode<AccountSummary>(document), summary);
    auto missing = document;
    // A missing flag has to fail decoding instead of quietly being read as false.
    missing.erase("namesDisagree");
    EXPECT_THROW(json::decode<AccountSummary>(missing), DecodingError);
}

TEST(AccountSummary, NamesFallBackToProductAndScope) {
    // Reads the first summary without a check, so the contexts passed in must not be empty and
    // should belong to one account.
    const auto nameOf = [](std::vector<AccountContext> contexts) {
        const auto summaries = AccountSummary::make(contexts, {}, collation);
        return std::pair{summaries.front().name, summaries.front().namesDisagree};
    };
    EXPECT_EQ(nameOf({verifiedNamed(1, "Work"), verifiedNamed(2, "Home")}),
              std::pair(std::string("Codex \u00B7 Personal"), true));
    // A name of nothing but whitespace counts as no name: the fallback is used, but no
    // disagreement is reported.
    EXPECT_EQ(nameOf({verifiedNamed(1, " \t")}), std::pair(std::string("Codex \u00B7 Personal"), false));

    AccountContext organisation = verifiedNamed(1, "");
    organisation.scope = AccountScope::organization;
    organisation.organizationID = "org-1";
    organisation.product = AgentProduct::chatGPTWork;
    EXPECT_EQ(nameOf({organisation}).first, "ChatGPT Work \u00B7 Work account");
    // An unclassified context has no verified identity, yet it still gets a summary, and its
    // fallback name uses the Personal wording.
    AccountContext unclassified = verifiedNamed(1, "");
    unclassified.scope = AccountScope::unclassified;
    unclassified.product = AgentProduct::claudeCode;
    EXPECT_EQ(nameOf({unclassified}).first, "Claude Code \u00B7 Personal");

    // Canonically equal names are one name.
    EXPECT_EQ(nameOf({verifiedNamed(1, "Caf\u00E9"), verifiedNamed(2, "Cafe\u0301")}),
              std::pair(std::string("Caf\u00E9"), false));
}

TEST(AccountSummary, UnverifiedContextsStandAlone) {
    // Same name and same native account as the other context; the missing verification alone must
    // keep the two from merging.
    AccountContext unverified = verifiedNamed(2, "Work");
    unverified.scopeVerified.reset();
    const auto summaries =
        AccountSummary::make(std::vector{unverified, verifiedNamed(1, "Work")}, {}, collation);
    ASSERT_EQ(summaries.size(), 2u);
    // The verified account comes first although it was passed second.
    EXPECT_EQ(summaries[0].id, "5:codex6:acct-74:none3:5014:plus");
    EXPECT_EQ(summaries[1].id, "unverified:" + uuid(2).text());
    EXPECT_FALSE(summaries[1].verified);
    // Connection IDs start with the summary's ID, which keeps connections on the same folder
    // distinct between summaries.
    EXPECT_EQ(summaries[1].connections.front().id, "unverified:" + uuid(2).text() + ":cli:/home/me/.codex");
    EXPECT_TRUE(AccountSummary::make({}, {}, collation).empty());
}

TEST(AccountBudget, StrictestKeepsTheLowestCapPerIdSortedById) {
    const AllowanceCap fiveHour80{std::nullopt, 300, 80};
    const AllowanceCap fiveHour60{std::nullopt, 300, 60};
    const AllowanceCap weekly90{std::nullopt, 10080, 90};
    const AllowanceCap any50{std::nullopt, std::nullopt, 50};

    const std::vector<AccountBudget> pair{AccountBudget{true, {fiveHour80}},
                                          AccountBudget{true, {fiveHour60, weekly90}}};
    // A cap found in just one budget is kept, and 60 wins over 80 for the shared five-hour cap.
    // Weekly precedes five-hour, so the order follows the cap's ID and not the number of minutes.
    EXPECT_EQ(AccountBudget::strictest(pair), (AccountBudget{true, {weekly90, fiveHour60}}));

    // Repeated caps inside a single budget are reduced in the same way: 80, 60 and 80 leave 60.
    const std::vector<AccountBudget> one{AccountBudget{false, {any50, fiveHour80, fiveHour60, fiveHour80}}};
    EXPECT_EQ(AccountBudget::strictest(one), (AccountBudget{false, {fiveHour60, any50}}));

    const AllowanceCap poolWeekly{"primary", 10080, 70};
    const AllowanceCap poolFiveHour{"primary", 300, 70};
    const std::vector<AccountBudget> samePool{AccountBudget{true, {poolWeekly}},
                                              AccountBudget{true, {poolFiveHour}}};
    // For a cap with a named pool the duration is not part of the ID, so these two collide. Their
    // percentages tie at 70 and the first one stays.
    EXPECT_EQ(AccountBudget::strictest(samePool), (AccountBudget{true, {poolWeekly}}));

    const std::vector<AccountBudget> oneWithout{AccountBudget{true, {fiveHour80}}, AccountBudget{true, {}}};
    // One budget without caps empties the result. That is the strict outcome, since a budget
    // without caps admits no work.
    EXPECT_EQ(AccountBudget::strictest(oneWithout), (AccountBudget{true, {}}));
    const std::vector<AccountBudget> oneUnconfirmed{AccountBudget{true, {fiveHour80}},
                                                    AccountBudget{false, {weekly90}}};
    // Billing counts as confirmed only if every budget confirms it.
    EXPECT_FALSE(AccountBudget::strictest(oneUnconfirmed).includedOnlyConfirmed);
    EXPECT_EQ(AccountBudget::strictest({}), AccountBudget{});
}

} // namespace
} // namespace corvane::accountSummaryTests
