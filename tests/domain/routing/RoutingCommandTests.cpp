/*
 * Checks the JSON form of routing commands in both directions. A command is an object in which one
 * key names the case and its value holds the payload; unlabelled payload values sit under "_0",
 * labelled ones under their own names. The change inside a connection command repeats that form
 * one level down. The tests first pin the text of the cases, then the rule for counting case keys,
 * then the demands on payloads. Expected failures go through expectFailure, which compares the
 * error message only when one is given.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::routingCommandTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
namespace command = routingCommand;
namespace setting = connectionSetting;

// These hold their own quotation marks, so they can be joined into the raw text directly as JSON
// values.
const std::string id7 = R"("00000000-0000-4000-8000-000000000007")";
const std::string id8 = R"("00000000-0000-4000-8000-000000000008")";

// Passes only if decoding throws DecodingError. Another exception type is not caught here, so it
// ends the calling test as a failure.
void expectFailure(const std::string& text, const char* message = nullptr) {
    try {
        decodeText<RoutingCommand>(text);
        ADD_FAILURE() << "decoded " << text;
    } catch (const DecodingError& error) {
        if (message) {
            EXPECT_STREQ(error.what(), message) << text;
        }
    }
}

TEST(RoutingCommand, EveryCaseInItsJsonForm) {
    // The first value of the cap is empty, so its key is missing from the caps entry below.
    const AccountBudget budget{true, {AllowanceCap{std::nullopt, 300, 80}}};
    const std::string budgetJSON =
        R"({"includedOnlyConfirmed":true,"caps":[{"durationMinutes":300,"percent":80}]})";
    // Only three fields are given. The text below shows that the other two are still written, as
    // an empty account list and false.
    const ProjectRoutingPolicy policy{.id = uuid(50), .name = "App", .workspace = "/srv/app"};
    const std::string policyJSON =
        R"({"id":"00000000-0000-4000-8000-000000000050","name":"App",)"
        R"("workspace":"/srv/app","authorizedAccountIDs":[],"autoManageChats":false})";
    // Optional payload values are left out when empty: Assign without routing writes only taskID,
    // and ProjectPolicy without an expected policy writes only "_0".
    const struct {
        RoutingCommand command;
        std::string json;
    } cases[] = {
        {command::Configure{RoutingConfiguration{}},
         R"({"configure":{"_0":{"observeOnly":true,"strategy":"preferredWithFallback",)"
         R"("proactiveResetBalancing":true,"maximumConcurrentTasks":1,"resetHorizonSeconds":3600}}})"},
        {command::Budget{uuid(7), budget, AccountBudget{}},
         R"({"budget":{"accountID":)" + id7 + R"(,"budget":)" + budgetJSON +
             R"(,"expected":{"includedOnlyConfirmed":false,"caps":[]}}})"},
        {command::Connection{uuid(7), setting::Surfaces{{AgentExecutionSurface::cli}}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"surfaces":{"_0":["cli"]}}}})"},
        {command::Connection{uuid(7), setting::Enabled{false}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"enabled":{"_0":false}}}})"},
        {command::Connection{uuid(7), setting::Name{"Main"}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"name":{"_0":"Main"}}}})"},
        {command::Connection{uuid(7), setting::Priority{-3}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"priority":{"_0":-3}}}})"},
        {command::Connection{uuid(7), setting::Concurrency{2}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"concurrency":{"_0":2}}}})"},
        {command::Connection{uuid(7), setting::UsageNavigation{true}},
         R"({"connection":{"accountID":)" + id7 + R"(,"change":{"usageNavigation":{"_0":true}}}})"},
        {command::ProjectPolicy{policy, std::nullopt}, R"({"projectPolicy":{"_0":)" + policyJSON + "}}"},
        {command::ProjectPolicy{policy, policy},
         R"({"projectPolicy":{"_0":)" + policyJSON + R"(,"expected":)" + policyJSON + "}}"},
        {command::Project{policy}, R"({"project":{"_0":)" + policyJSON + "}}"},
        {command::Assign{uuid(7), std::nullopt}, R"({"assign":{"taskID":)" + id7 + "}}"},
        {command::Assign{uuid(7), TaskRouting{uuid(8), AgentProduct::cursor, 2}},
         R"({"assign":{"taskID":)" + id7 + R"(,"routing":{"projectID":)" + id8 +
             R"(,"preferredProduct":"cursor","priority":2}}})"},
        {command::RepeatedWork{uuid(7)}, R"({"repeatedWork":{"taskID":)" + id7 + "}}"},
        {command::RegisterCodexContext{"/home/me/.codex", "/usr/bin/codex"},
         R"({"registerCodexContext":{"dataRoot":"/home/me/.codex","executable":"/usr/bin/codex"}})"},
        {command::QualifyCodexContext{ChatDesignation("t-1")}, R"({"qualifyCodexContext":{"thread":"t-1"}})"},
        {command::PrepareCLI{uuid(7), "/srv/app", uuid(8)},
         R"({"prepareCLI":{"accountID":)" + id7 + R"(,"workspace":"/srv/app","reservationID":)" + id8 + "}}"},
        {command::QualifyCLI{uuid(7), "/srv/app"},
         R"({"qualifyCLI":{"accountID":)" + id7 + R"(,"workspace":"/srv/app"}})"},
        {command::ResolveNativeQualification{ChatDesignation("t-1"), uuid(8), true},
         R"({"resolveNativeQualification":{"thread":"t-1","runID":)" + id8 + R"(,"stopped":true}})"},
        {command::ManageChat{ChatDesignation("t-1"), uuid(8), false},
         R"({"manageChat":{"thread":"t-1","projectID":)" + id8 + R"(,"enabled":false}})"},
    };
    // Encoding is compared as text, so key order counts, and the same text must then decode to an
    // equal command.
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.command), c.json);
        EXPECT_EQ(decodeText<RoutingCommand>(c.json), c.command) << c.json;
    }

    // The account payload is large, so one nested field and the round trip stand for it. "acct-7"
    // is the default of samples::account.
    const RoutingCommand account = command::Account{samples::account(1)};
    const auto document = json::encode(account);
    EXPECT_EQ(document["account"]["_0"]["nativeAccountID"], "acct-7");
    EXPECT_EQ(json::decode<RoutingCommand>(document), account);
}

TEST(RoutingCommand, OnlyCaseNameKeysCount) {
    const std::string repeated = R"({"repeatedWork":{"taskID":)" + id7 + "}}";
    EXPECT_EQ(decodeText<RoutingCommand>(repeated), RoutingCommand(command::RepeatedWork{uuid(7)}));
    // Unknown keys are skipped at both levels, so "note" does not count as a second case and "x"
    // is ignored. A null routing reads the same as none.
    EXPECT_EQ(
        decodeText<RoutingCommand>(R"({"note":1,"assign":{"taskID":)" + id7 + R"(,"routing":null,"x":2}})"),
        RoutingCommand(command::Assign{uuid(7), std::nullopt}));

    // Only known case names are counted, and the count must be one. An empty object, "Configure"
    // with a capital and an unknown name all count as zero; two commands side by side count as
    // two.
    const char* wrongKeys = "Invalid number of keys found, expected one.";
    expectFailure("{}", wrongKeys);
    expectFailure(R"({"Configure":{"_0":{}}})", wrongKeys);
    expectFailure(R"({"unknown":{}})", wrongKeys);
    expectFailure(R"({"repeatedWork":{"taskID":)" + id7 + R"(},"qualifyCodexContext":{"thread":"t"}})",
                  wrongKeys);
    // The change object inside a connection follows the same rule and gives the same message, here
    // for two settings at once.
    expectFailure(R"({"connection":{"accountID":)" + id7 +
                      R"(,"change":{"name":{"_0":"A"},"priority":{"_0":1}}}})",
                  wrongKeys);
}

TEST(RoutingCommand, PayloadsAreStrict) {
    // Unlike the expected policy of projectPolicy, the expected budget is required, so leaving it
    // out and giving null both fail.
    expectFailure(R"({"budget":{"accountID":)" + id7 +
                  R"(,"budget":{"includedOnlyConfirmed":true,"caps":[]}}})");
    expectFailure(R"({"budget":{"accountID":)" + id7 +
                  R"(,"budget":{"includedOnlyConfirmed":true,"caps":[]},"expected":null}})");
    // The reservation id has to be a UUID, not just any text.
    expectFailure(R"({"prepareCLI":{"accountID":)" + id7 + R"(,"workspace":"/srv","reservationID":"r-1"}})");
    // A payload must be an object, even for a case with a single value.
    expectFailure(R"({"repeatedWork":[]})");
    // The stopped flag is left out. It has no default, so an unstated answer is not taken as
    // false.
    expectFailure(R"({"resolveNativeQualification":{"thread":"t","runID":)" + id7 + "}}");
    expectFailure(R"({"connection":{"accountID":)" + id7 + R"(,"change":{"surfaces":{"_0":["terminal"]}}}})");
    // The number itself would be valid, but an unlabelled value is looked for only under "_0".
    expectFailure(R"({"connection":{"accountID":)" + id7 + R"(,"change":{"priority":{"value":1}}}})");
}

} // namespace
} // namespace corvane::routingCommandTests
