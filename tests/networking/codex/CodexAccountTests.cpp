// The signed-in account's identity and its included-usage allowance, read from app-server answers
// that a substitute request function gives.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Json.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "tests/support/BlockOn.hpp"

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>
#include <variant>

namespace corvane::codexAccountTests {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// Window lengths are in minutes, as in windowDurationMins: 5 * 60 here and 7 * 24 * 60 for the
// week.
constexpr double fiveHours = 300;
constexpr double week = 10080;
// A fixed time handed to allowance(), so that the whole result can be compared with an expected
// value.
const Date now = Date{800000000};

// A client whose app-server answers "account/read" and "account/rateLimits/read" with the values
// given, and records the methods asked.
class AccountAnswers {
public:
    // Both answers move into the request function and live as long as the server holds it. The
    // function also keeps this object's address in order to record methods, so the object must
    // stay where it was built.
    AccountAnswers(json account, json limits)
        : server_(pool_.get_executor(), "/nonexistent/codex", "/nonexistent/home", true,
                  [this, account = std::move(account),
                   limits = std::move(limits)](std::string method, JSONValue) -> asio::awaitable<JSONValue> {
                      // Recorded before the answer is given, so the list shows the requests in the
                      // order they were made, whatever the caller then does with the answers.
                      methods.push_back(method);
                      // Any method other than "account/read" receives the limits, so a wrong
                      // method name would show up only in the recorded list.
                      co_return JSONValue(method == "account/read" ? account : limits);
                  }) {}

    // Runs the operation to its end and folds the expected failures into text: a Refusal becomes
    // its message, a DataFault a short word for its kind. That lets one table hold values and
    // failures alike. Other exceptions pass through and fail the test.
    template <class T>
    std::variant<T, std::string> result(asio::awaitable<T> operation) {
        try {
            return testing::blockOn(pool_.get_executor(), std::move(operation));
        } catch (const Refusal& failure) {
            return failure.what();
        } catch (const DataFault& error) {
            return error.kind() == DataFault::Kind::invalid ? "invalid" : "other data fault";
        }
    }
    std::variant<CodexAccountIdentity, std::string> identity() { return result(server_.accountIdentity()); }
    std::variant<WorkAllowance, std::string> allowance() { return result(server_.allowance(now)); }

    // Collects over the whole life of the object and is not cleared between calls, so identity()
    // followed by allowance() leaves the requests of both.
    std::vector<std::string> methods;

private:
    // Declared before the server, which takes its executor, and so destroyed after it. With a
    // single thread, two runs of the request function cannot write to the list at the same moment.
    asio::thread_pool pool_{1};
    CodexAppServer server_;
};

// Wraps the fields as the answer to "account/read". Passing null gives an answer whose account is
// null, which is how the signed-out case is made.
json account(json fields) {
    return {{"account", std::move(fields)}, {"requiresOpenaiAuth", true}};
}

// The reset time is taken as JSON so that a test can also pass text. Without minutes the key is
// left out altogether instead of being written as null.
json window(double used, json resetsAt, std::optional<double> minutes = std::nullopt) {
    json value = {{"usedPercent", used}, {"resetsAt", std::move(resetsAt)}};
    if (minutes)
        value["windowDurationMins"] = *minutes;
    return value;
}

const json plainLimits = {
    {"rateLimits",
     {{"primary", window(12.5, 1757080800, fiveHours)}, {"secondary", window(40, 1757600000, week)}}}};

// The two operations judge the same account differently. The identity needs a usable id or email,
// while the allowance needs only a paid ChatGPT plan: an empty id fails the first, yet the second
// reports it as it stands. The plan is matched without regard to letter case but reported as it
// was written.
TEST(CodexAccount, IdentityAndAllowanceRequireAPaidChatGPTAccount) {
    // The identity fails with this one message whatever the cause, whether the plan, the account
    // type or the id is at fault; the allowance has its own message below.
    const char* const unverified = "The native subscription account could not be verified";
    const char* const unpaid = "A paid ChatGPT subscription could not be verified";
    const struct {
        const char* name;
        json account;
        std::variant<CodexAccountIdentity, std::string> identity;
        // The allowance's account fields (id, organisation, plan), or its failure.
        std::variant<
            std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>>,
            std::string>
            allowance;
    } cases[] = {
        {"a plus plan in another letter case",
         account({{"type", "chatgpt"}, {"planType", "PLUS"}, {"id", "acct-1"}, {"email", "a@example.com"}}),
         CodexAccountIdentity{"acct-1", std::nullopt},
         std::tuple{std::optional<std::string>("acct-1"), std::optional<std::string>(),
                    std::optional<std::string>("PLUS")}},
        {"a team account with its workspace",
         account({{"type", "chatgpt"}, {"planType", "team"}, {"id", "acct-2"}, {"workspaceId", "ws-9"}}),
         CodexAccountIdentity{"acct-2", "ws-9"},
         std::tuple{std::optional<std::string>("acct-2"), std::optional<std::string>("ws-9"),
                    std::optional<std::string>("team")}},
        {"the email when there is no id",
         account({{"type", "chatgpt"}, {"planType", "pro"}, {"email", "a@example.com"}}),
         CodexAccountIdentity{"a@example.com", std::nullopt},
         std::tuple{std::optional<std::string>("a@example.com"), std::optional<std::string>(),
                    std::optional<std::string>("pro")}},
        {"an empty id, even with an email",
         account({{"type", "chatgpt"}, {"planType", "pro"}, {"id", ""}, {"email", "a@example.com"}}),
         unverified,
         std::tuple{std::optional<std::string>(""), std::optional<std::string>(),
                    std::optional<std::string>("pro")}},
        {"neither id nor email", account({{"type", "chatgpt"}, {"planType", "go"}, {"id", 7}}), unverified,
         std::tuple{std::optional<std::string>(), std::optional<std::string>(),
                    std::optional<std::string>("go")}},
        {"a plan that is not a subscription",
         account({{"type", "chatgpt"}, {"planType", "free"}, {"id", "a"}}), unverified, unpaid},
        {"no plan", account({{"type", "chatgpt"}, {"id", "a"}}), unverified, unpaid},
        {"an API key account", account({{"type", "apiKey"}, {"planType", "plus"}, {"id", "a"}}), unverified,
         unpaid},
        {"no type", account({{"planType", "plus"}, {"id", "a"}}), unverified, unpaid},
        {"no account (signed out)", account(nullptr), unverified, unpaid},
        {"no answer object", json::array(), unverified, unpaid},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // A new client for each case, so the recorded methods start empty and the exact list can
        // be checked.
        AccountAnswers answers(example.account, plainLimits);
        EXPECT_EQ(answers.identity(), example.identity);
        const auto allowance = answers.allowance();
        // The alternatives are chosen by position: 0 holds the expected fields, 1 the expected
        // failure text.
        if (const auto* fields = std::get_if<0>(&example.allowance)) {
            // Stops the test here on a failure, since taking the allowance out of a variant that
            // holds text would throw. The message is built only when the check fails, and then the
            // text is there to print.
            ASSERT_EQ(allowance.index(), 0u) << std::get<1>(allowance);
            const WorkAllowance& read = std::get<0>(allowance);
            EXPECT_EQ(std::tuple(read.accountID, read.accountOrganizationID, read.accountPlan), *fields);
        } else {
            EXPECT_EQ(allowance, (std::variant<WorkAllowance, std::string>(std::get<1>(example.allowance))));
            // The rate limits of an account that failed the test are not asked for.
            EXPECT_EQ(answers.methods, (std::vector<std::string>{"account/read", "account/read"}));
        }
    }
}

// Windows are named after the snapshot's limitId, or "codex" when it has none, and not after its
// key in the map: the entry under "unnamed" yields "codex/primary". Two windows can therefore
// share a name, and both are kept.
TEST(CodexAccount, AllowanceCarriesEveryIncludedUsageWindow) {
    // Builds an expected window from the same Unix seconds that the answer carries; no minutes
    // means that the answer gave no length.
    const auto windowOf = [](std::string name, double used, double resets, std::optional<double> minutes) {
        return WorkAllowanceWindow{std::move(name), used, Date::fromUnixSeconds(resets), minutes};
    };
    const json limitedSnapshot = {{"limitId", "codex_other"}, {"primary", window(1, 1757000000)}};
    // nlohmann::json keeps an object's keys sorted, so the snapshots are read as codex, other,
    // unnamed, and the expected windows follow that order. When the map is present, the plain
    // snapshot beside it is ignored, as its 99 percent window shows. A single snapshot with a
    // reached limit refuses the whole answer, even if an earlier one was usable.
    const struct {
        const char* name;
        json limits;
        std::variant<std::vector<WorkAllowanceWindow>, std::string> windows;
    } cases[] = {
        {"a plain snapshot's five-hour and weekly windows", plainLimits,
         std::vector{windowOf("codex/primary", 12.5, 1757080800, fiveHours),
                     windowOf("codex/secondary", 40, 1757600000, week)}},
        {"snapshots by limit id, named after their ids",
         {{"rateLimitsByLimitId",
           {{"codex",
             {{"limitId", "codex"}, {"primary", window(5, 1757080800, fiveHours)}, {"secondary", nullptr}}},
            {"other",
             {{"limitId", "codex_other"},
              {"primary", window(7, 1757000000)},
              {"secondary", window(8, 1757100000)}}},
            {"unnamed", {{"primary", window(9, 1757200000)}}}}},
          {"rateLimits", {{"primary", window(99, 1)}}}},
         std::vector{windowOf("codex/primary", 5, 1757080800, fiveHours),
                     windowOf("codex_other/primary", 7, 1757000000, {}),
                     windowOf("codex_other/secondary", 8, 1757100000, {}),
                     windowOf("codex/primary", 9, 1757200000, {})}},
        {"an empty map wins over a plain snapshot",
         {{"rateLimitsByLimitId", json::object()}, {"rateLimits", {{"primary", window(1, 1)}}}},
         "No included-usage windows were returned"},
        {"no snapshot", json::object(), "No included-usage windows were returned"},
        {"a snapshot without windows",
         {{"rateLimits", {{"primary", nullptr}}}},
         "No included-usage windows were returned"},
        {"an individual limit",
         {{"rateLimits", {{"individualLimit", {{"limit", 5}}}, {"primary", window(1, 1757000000)}}}},
         "An additional individual limit needs a qualified quota adapter"},
        {"a reached limit on a later snapshot",
         {{"rateLimitsByLimitId",
           {{"a", {{"primary", window(1, 1757000000)}}}, {"b", {{"rateLimitReachedType", "primary"}}}}}},
         "Codex reports an active usage limit"},
        {"a reset time given as text", {{"rateLimits", {{"primary", window(1, "1757000000")}}}}, "invalid"},
        {"a window without its used percentage",
         {{"rateLimits", {{"primary", {{"resetsAt", 1757000000}}}}}},
         "invalid"},
        {"a window that is no object", {{"rateLimits", {{"secondary", 3}}}}, "invalid"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.name);
        // The account is always a paid one with an id, so the outcome depends on the limits alone.
        AccountAnswers answers(account({{"type", "chatgpt"}, {"planType", "plus"}, {"id", "acct-1"}}),
                               example.limits);
        const auto allowance = answers.allowance();
        if (const auto* windows = std::get_if<0>(&example.windows)) {
            ASSERT_EQ(allowance.index(), 0u) << std::get<1>(allowance);
            // The whole record is compared, which ties the windows to the time passed in and to
            // the id and plan from the account answer.
            EXPECT_EQ(std::get<0>(allowance), (WorkAllowance{now, true, *windows, "Codex account service",
                                                             "acct-1", std::nullopt, "plus", std::nullopt}));
        } else {
            // The text is either the message of a Refusal or "invalid" for a value of the wrong
            // shape, such as a reset time given as a string.
            EXPECT_EQ(allowance, (std::variant<WorkAllowance, std::string>(std::get<1>(example.windows))));
        }
        // Holds for successes and failures alike: the account is read first, then the limits, once
        // each. The failures above thus come from what the limits say, not from a request that was
        // skipped.
        EXPECT_EQ(answers.methods, (std::vector<std::string>{"account/read", "account/rateLimits/read"}));
    }
}

} // namespace
} // namespace corvane::codexAccountTests
