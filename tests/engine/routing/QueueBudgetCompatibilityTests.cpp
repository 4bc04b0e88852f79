/*
 * Checks the translation between the allowance fields of a work queue's configuration and the
 * budgets kept per account. One way, the engine fills the queue's Codex and Cursor fields from the
 * accounts planted in a RoutingSnapshot. The other way, an edited configuration is compared with
 * the view it was made from, and the difference is written into the budget of one account, so an
 * edit needs a view that still matches the stored budgets. The last test covers the plain
 * functions that compare, convert and replace the allowance fields, without an engine.
 */
#include "engine/routing/QueueBudgetCompatibility.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>

namespace corvane::queueBudgetCompatibilityTests {
namespace {

using testing::cap;
using testing::run;
using testing::uuid;

// Seven days in minutes: 7 * 24 * 60 = 10080.
constexpr std::int64_t weekly = 10080;
const std::string staleView =
    "invalid: Allowance settings changed. Refresh and review the current account policy.";
const std::string oneAtATime = "invalid: Review one account's allowance policy at a time";

// A weekly cap of one pool.
AllowanceCap pooled(std::string pool, double percent) {
    return AllowanceCap{.pool = std::move(pool), .durationMinutes = weekly, .percent = percent};
}

class QueueBudgetCompatibilityTest : public testing::RoutingEngineFixture {
public:
    // The Codex account 1 on its data root, with these caps.
    AccountContext codex(std::vector<AllowanceCap> caps, unsigned n = 1,
                         std::string native = "acct-1") const {
        // Contexts with different `n` share the root of account 1, and with the default `native`
        // they count as one account. The `true` in the budget is the flag that comes back as
        // `subscriptionOnlyVerified`.
        AccountContext context = account(n, std::move(native));
        context.dataRoot = account(1).dataRoot;
        context.executable = "/usr/bin/codex-" + std::to_string(n); // its own binding on the same root
        context.budget = AccountBudget{true, std::move(caps)};
        return context;
    }

    AccountContext cursor(unsigned n, std::string native, std::vector<AllowanceCap> caps) const {
        AccountContext context = account(n, std::move(native));
        context.product = AgentProduct::cursor;
        context.billingScope = context.nativeAccountID + ":team";
        context.budget = AccountBudget{true, std::move(caps)};
        return context;
    }

    const std::string root = account(1).dataRoot;

    // A queue configuration with a Codex cap of 33 % of every window and a Cursor policy for
    // `cursorAccount`.
    static WorkQueueConfiguration configuration(std::optional<std::string> cursorAccount = std::nullopt) {
        // None of the planted budgets yields 33, so finding it in a derived configuration shows
        // that the field was left as it was.
        WorkQueueConfiguration queue;
        queue.maximumUsedPercent = 33;
        queue.capWindow = WorkAllowanceCapWindow::allWindows;
        if (cursorAccount)
            queue.cursor = CursorQueuePolicy{.maximumUsedPercent = 40,
                                             .accountID = cursorAccount,
                                             .accountLabel = "Team",
                                             .verifiedAt = Date{700000000}};
        return queue;
    }

    WorkQueueConfiguration derived(const WorkQueueConfiguration& queue) {
        return run(io, engine->compatibilityConfiguration(queue, root));
    }
};

TEST_F(QueueBudgetCompatibilityTest, TheQueueFieldsAreDerivedFromTheAccountBudgets) {
    const auto codexFields = [](std::optional<double> percent, WorkAllowanceCapWindow window,
                                bool confirmed) {
        WorkQueueConfiguration queue = configuration();
        queue.maximumUsedPercent = percent;
        queue.capWindow = window;
        queue.subscriptionOnlyVerified = confirmed;
        return queue;
    };
    using Window = WorkAllowanceCapWindow;
    // The lowest cap wins, so 90 and 80 give 80. The window stays weekly unless some cap has
    // another length, such as 300 minutes, or none; then it covers all windows. An account without
    // caps clears the percentage but still confirms billing. Without one clear account on the root
    // the configuration comes back unchanged.
    const struct {
        const char* name;
        std::vector<AccountContext> accounts;
        WorkQueueConfiguration expected;
    } cases[] = {
        {"caps of 80 % and 90 % weekly",
         {codex({pooled("primary", 90), pooled("secondary", 80)})},
         codexFields(80, Window::weekly, true)},
        {"a weekly and an undated cap",
         {codex({cap(80, weekly), cap(90, std::nullopt)})},
         codexFields(80, Window::allWindows, true)},
        {"no caps", {codex({})}, codexFields(std::nullopt, Window::weekly, true)},
        {"two contexts of one verified account on the root",
         {codex({cap(70, 300)}), codex({cap(70, 300)}, 2)},
         codexFields(70, Window::allWindows, true)},
        {"two contexts on the root that are not one account",
         {codex({cap(70, 300)}), codex({cap(70, 300)}, 2, "acct-2")},
         configuration()},
        {"a Codex account on another root", {account(2)}, configuration()},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        plant(RoutingSnapshot{.accounts = testCase.accounts});
        start();
        EXPECT_EQ(derived(configuration()), testCase.expected);
    }
}

TEST_F(QueueBudgetCompatibilityTest, TheCursorPolicyFollowsTheVerifiedCursorAccountItNames) {
    const auto policy = [](std::string account, double percent, bool confirmed, std::string label = "Team",
                           std::optional<Date> verifiedAt = Date{700000000}) {
        return CursorQueuePolicy{.maximumUsedPercent = percent,
                                 .accountID = std::move(account),
                                 .accountLabel = std::move(label),
                                 .subscriptionOnlyVerified = confirmed,
                                 .verifiedAt = verifiedAt};
    };
    AccountContext unverified = cursor(4, "cursor-c", {cap(20)});
    unverified.scopeVerified = false;
    // A single verified account is used even if the policy names another, and its lowest cap
    // applies: 60 and 30 give 30. With two, the name decides. If it matches neither, or no account
    // is verified, the configured 40 stays, unconfirmed. The account without caps gives 50.
    const struct {
        const char* name;
        std::vector<AccountContext> accounts;
        std::optional<std::string> named;
        std::optional<CursorQueuePolicy> expected;
    } cases[] = {
        {"the only verified account, without caps",
         {cursor(2, "cursor-a", {})},
         std::nullopt,
         policy("cursor-a", 50, false, "Brinlow", std::nullopt)},
        {"the only verified account for a policy naming another",
         {cursor(2, "cursor-a", {cap(60), cap(30, weekly)})},
         "cursor-x",
         policy("cursor-a", 30, true)},
        {"the named one of two",
         {cursor(2, "cursor-a", {cap(60)}), cursor(3, "cursor-b", {cap(70)})},
         "cursor-b",
         policy("cursor-b", 70, true)},
        {"two naming neither",
         {cursor(2, "cursor-a", {cap(60)}), cursor(3, "cursor-b", {cap(70)})},
         "cursor-x",
         policy("cursor-x", 40, false)},
        {"only an unverified account", {unverified}, "cursor-x", policy("cursor-x", 40, false)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        plant(RoutingSnapshot{.accounts = testCase.accounts});
        start();
        EXPECT_EQ(derived(configuration(testCase.named)).cursor, testCase.expected);
    }

    // Contexts of one account with different budgets confirm no billing.
    AccountContext sibling = cursor(3, "cursor-a", {cap(30)});
    // The two contexts share the native account id `cursor-a` but hold caps of 60 and 30, so there
    // is no single budget to vouch for.
    sibling.dataRoot = base + "/cursor-other";
    plant(RoutingSnapshot{.accounts = {cursor(2, "cursor-a", {cap(60)}), sibling}});
    start();
    EXPECT_FALSE(derived(configuration("cursor-a")).cursor->subscriptionOnlyVerified);
}

TEST_F(QueueBudgetCompatibilityTest, AnEditIsWrittenIntoExactlyOneAccountBudget) {
    const AccountContext codexAccount = codex({cap(80, weekly)});
    const AccountContext cursorAccount = cursor(3, "cursor-a", {cap(60)});
    // Positions matter for the checks on `stored()`: 0 and 1 are the two Codex contexts of one
    // account, 2 is the Cursor account.
    plant(RoutingSnapshot{.accounts = {codexAccount, codex({cap(80, weekly)}, 2), cursorAccount}});
    start();
    // This view holds the derived 80 % instead of the configured 33 %. Edits copy it and are
    // passed along with it, so that only the intended field differs.
    const WorkQueueConfiguration current = derived(configuration("cursor-a"));
    const auto edit = [&](std::function<void(WorkQueueConfiguration&)> change) {
        WorkQueueConfiguration edited = current;
        change(edited);
        return edited;
    };
    const auto apply = [&](const WorkQueueConfiguration& edited, const WorkQueueConfiguration& previous) {
        return failureOf(engine->applyCompatibilityBudget(edited, previous, root));
    };
    const std::string bytes = journalBytes();

    const WorkQueueConfiguration lowerCodex =
        edit([](WorkQueueConfiguration& q) { q.maximumUsedPercent = 60; });
    // The previous view passed here was not derived and still says 33 while the account's cap is
    // 80, so it does not match the stored budget.
    EXPECT_EQ(apply(lowerCodex, configuration("cursor-a")), staleView) << "started from an outdated view";
    // The verification date is not an allowance field, so this edit changes no budget. It is
    // refused like one that changes nothing or one that changes two accounts.
    EXPECT_EQ(apply(edit([](WorkQueueConfiguration& q) { q.cursor->verifiedAt = Date{800000000}; }), current),
              oneAtATime);
    EXPECT_EQ(apply(current, current), oneAtATime);
    EXPECT_EQ(apply(edit([](WorkQueueConfiguration& q) {
                        q.maximumUsedPercent = 60;
                        q.cursor->maximumUsedPercent = 20;
                    }),
                    current),
              oneAtATime);
    // No planted account is called `cursor-b`, so there is no budget this change could go to.
    EXPECT_EQ(apply(edit([](WorkQueueConfiguration& q) { q.cursor->accountID = "cursor-b"; }), current),
              "invalid: Verify the native Cursor account before changing its allowance");
    EXPECT_EQ(apply(edit([](WorkQueueConfiguration& q) { q.cursor.reset(); }), current),
              "invalid: Verify the native Cursor account before changing its allowance");
    EXPECT_EQ(journalBytes(), bytes);
    EXPECT_EQ(revision(), 0);

    // The Codex edit reaches both contexts of the verified account, the Cursor edit its account.
    EXPECT_EQ(apply(lowerCodex, current), "");
    // Only the percentage moves; the cap keeps its weekly length, as the view the edit came from
    // was weekly.
    EXPECT_EQ(stored().accounts[0].budget, (AccountBudget{true, {cap(60, weekly)}}));
    EXPECT_EQ(stored().accounts[1].budget, (AccountBudget{true, {cap(60, weekly)}}));
    EXPECT_EQ(stored().accounts[2].budget, cursorAccount.budget);
    // The stored edit makes `current` outdated, so the next edit has to start from a newly derived
    // view.
    const WorkQueueConfiguration next = derived(configuration("cursor-a"));
    EXPECT_EQ(next.maximumUsedPercent, 60);
    WorkQueueConfiguration lowerCursor = next;
    lowerCursor.cursor->maximumUsedPercent = 20;
    lowerCursor.cursor->subscriptionOnlyVerified = false;
    EXPECT_EQ(apply(lowerCursor, next), "");
    // The edit leaves one cap with neither pool nor duration, and the cleared confirmation becomes
    // the `false` of the budget.
    EXPECT_EQ(stored().accounts[2].budget, (AccountBudget{false, {AllowanceCap{.percent = 20}}}));
    EXPECT_EQ(stored().accounts[0].budget, (AccountBudget{true, {cap(60, weekly)}}));
    EXPECT_EQ(revision(), 2);

    // No Codex account on the root names no account to edit.
    const std::string elsewhere = base + "/nowhere";
    // The view is derived for the same root that the edit names, so it is current and the refusal
    // comes from the missing account.
    const WorkQueueConfiguration there =
        run(io, engine->compatibilityConfiguration(configuration("cursor-a"), elsewhere));
    WorkQueueConfiguration edited = there;
    edited.maximumUsedPercent = 10;
    EXPECT_EQ(failureOf(engine->applyCompatibilityBudget(edited, there, elsewhere)),
              "unavailable: Verify this account in Accounts before editing its allowance");
}

TEST(QueueBudgetFields, CompareAndReplaceOnlyTheAllowanceFields) {
    WorkQueueConfiguration queue;
    queue.maximumUsedPercent = 80;
    queue.cursor = CursorQueuePolicy{.verifiedAt = Date{700000000}};
    WorkQueueConfiguration other = queue;
    other.enabled = true;
    other.cursor->verifiedAt = Date{800000000};
    EXPECT_TRUE(budgetFieldsEqual(queue, other))
        << "the verification date and the other settings are no budget";
    other.capWindow = WorkAllowanceCapWindow::allWindows;
    EXPECT_TRUE(budgetFieldsEqual(queue, other)) << "no cap window counts as every window";
    other.capWindow = WorkAllowanceCapWindow::weekly;
    EXPECT_FALSE(budgetFieldsEqual(queue, other));
    EXPECT_EQ(codexBudget(other),
              (AccountBudget{false, {AllowanceCap{.durationMinutes = weekly, .percent = 80}}}));
    // Without a percentage there is no cap to build, so the weekly window alone leaves the budget
    // at its default.
    other.maximumUsedPercent.reset();
    EXPECT_EQ(codexBudget(other), AccountBudget{});

    // The first argument supplies the settings outside the allowance, so `enabled` stays false;
    // the second supplies the allowance fields. The Cursor policy is taken whole, with its date of
    // 800000000, although comparisons ignore that date.
    const WorkQueueConfiguration replaced = replacingBudgetFields(queue, other);
    EXPECT_FALSE(replaced.enabled);
    EXPECT_EQ(replaced.capWindow, WorkAllowanceCapWindow::weekly);
    EXPECT_EQ(replaced.maximumUsedPercent, std::nullopt);
    EXPECT_EQ(replaced.cursor, other.cursor);
}

} // namespace
} // namespace corvane::queueBudgetCompatibilityTests
