/*
 * Checks the records that routing works with: allowance caps, accounts, observations, project
 * policies and the routing configuration. The tests cover the small rules these records carry,
 * such as which window a cap applies to or which account a project permits, and the exact keys
 * that identify a binding or a pool. The rest fixes their JSON form, where empty optionals are
 * left out and a missing required key is an error. Paths are made canonical by the make functions,
 * which take the path function as an argument, and not by decoding.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/AccountObservation.hpp"
#include "domain/routing/ProjectRoutingPolicy.hpp"
#include "domain/routing/RoutingConfiguration.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane::accountRecordsTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
using namespace std::string_literals;

TEST(AllowanceCap, IdAndMatching) {
    // The id is the window's name if there is one, then its length in minutes, then the word all.
    // The third cap has both a name and a length, and the name wins.
    EXPECT_EQ((AllowanceCap{std::nullopt, 300, 80}).id(), "300");
    EXPECT_EQ((AllowanceCap{std::nullopt, std::nullopt, 80}).id(), "all");
    EXPECT_EQ((AllowanceCap{"primary", 10080, 80}).id(), "primary");

    // This window has no length, so a cap that asks for 300 minutes cannot match it, while a cap
    // that gives just the name can. A cap with both needs both to agree: primary with 10080 does
    // not match primary with 300.
    const WorkAllowanceWindow undated{"primary", 10, Date{}, std::nullopt};
    const WorkAllowanceWindow fiveHour{"primary", 10, Date{}, 300};
    EXPECT_FALSE((AllowanceCap{std::nullopt, 300, 80}).matches(undated));
    EXPECT_TRUE((AllowanceCap{std::nullopt, 300, 80}).matches(fiveHour));
    EXPECT_TRUE((AllowanceCap{"primary", std::nullopt, 80}).matches(undated));
    EXPECT_FALSE((AllowanceCap{"Primary", std::nullopt, 80}).matches(undated));
    EXPECT_FALSE((AllowanceCap{"primary", 10080, 80}).matches(fiveHour));
}

TEST(AccountContext, BindingAndPoolKeysJoinWithNul) {
    AccountContext account = samples::account(1);
    // Without an organization id the fourth part of the binding is the word personal; with one,
    // the id takes that place.
    account.organizationID.reset();
    // The parts are separate literals for a reason: written as one, "\0501" would be read as the
    // octal escape \050 followed by 1. The s suffix keeps the NUL bytes from ending the text.
    EXPECT_EQ(account.binding(), "codex\0"s
                                 "501\0"s
                                 "acct-7\0"s
                                 "personal\0"s
                                 "/home/me/.codex\0"s
                                 "/usr/bin/codex"s);

    // Name and priority are no part of the binding, so changing them must not make the account
    // look like another one.
    AccountContext renamed = account;
    renamed.name = "Other";
    renamed.priority = 200;
    EXPECT_EQ(renamed.binding(), account.binding());
    account.organizationID = "org-1";
    EXPECT_EQ(account.binding(), "codex\0"s
                                 "501\0"s
                                 "acct-7\0"s
                                 "org-1\0"s
                                 "/home/me/.codex\0"s
                                 "/usr/bin/codex"s);

    // codex and chatGPTWork share the openai pool, so their keys are equal, while claudeCode falls
    // under anthropic. A NUL inside the last part is copied as it is.
    AccountContext work = account;
    work.product = AgentProduct::chatGPTWork;
    EXPECT_EQ(account.poolKey("primary"), "openai\0plus\0primary"s);
    EXPECT_EQ(work.poolKey("primary"), account.poolKey("primary"));
    work.product = AgentProduct::claudeCode;
    EXPECT_EQ(work.poolKey("a\0b"s), "anthropic\0plus\0a\0b"s);
}

TEST(AccountContext, MakeCanonicalisesAbsolutePathsOnly) {
    testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "real" / "data");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    // The path runs through a symbolic link and a folder x that does not exist. Both must be gone
    // from the result, which leaves real/data.
    const std::string linked = (folder / "link" / "x" / ".." / "data").string();

    const auto account =
        AccountContext::make(uuid(1), "Work", AgentProduct::codex, AccountScope::personal, std::nullopt,
                             "acct-7", "plus", linked, "codex", 501, {}, platform::canonicalPath);
    EXPECT_EQ(account.dataRoot, (folder / "real" / "data").string());
    EXPECT_EQ(account.executable, "codex");
    EXPECT_TRUE(account.enabled);
    EXPECT_EQ(account.priority, 100);
    EXPECT_EQ(account.maximumConcurrentTasks, 1);
    EXPECT_EQ(account.budget, AccountBudget{});
    EXPECT_FALSE(account.scopeVerified);

    // Decoding keeps stored paths as they are.
    AccountContext stored = account;
    stored.dataRoot = linked;
    EXPECT_EQ(decodeText<AccountContext>(encodeText(stored)).dataRoot, linked);
}

TEST(AccountContext, JsonIsStrictAboutRequiredKeys) {
    const AccountContext account = samples::account(1);
    const auto document = json::encode(account);
    EXPECT_EQ(json::decode<AccountContext>(document), account);
    // An empty optional is left out of the JSON instead of being written as null.
    EXPECT_FALSE(document.contains("issue"));
    EXPECT_EQ(document["surfaces"], json::parse(R"(["desktop","cli"])"));
    EXPECT_EQ(document["identityVerifiedAt"], samples::now.secondsSinceReferenceDate);

    // Each key is erased from a fresh copy, so the throw can come from that one key alone.
    for (const char* key : {"enabled", "budget", "priority", "owner"}) {
        auto missing = document;
        missing.erase(key);
        EXPECT_THROW(json::decode<AccountContext>(missing), DecodingError) << key;
    }
    auto badScope = document;
    // Enum texts are matched with their case: personal is the valid spelling.
    badScope["scope"] = "Personal";
    EXPECT_THROW(json::decode<AccountContext>(badScope), DecodingError);
    auto badCap = document;
    // The strictness reaches into nested records. This relies on the sample account having at
    // least one cap.
    badCap["budget"]["caps"][0].erase("percent");
    EXPECT_THROW(json::decode<AccountContext>(badCap), DecodingError);
}

TEST(AccountObservation, AllowanceIsOptional) {
    // The absent allowance leaves no key behind, and the date is written as its bare number, 5.
    // The capability has no such freedom: the text without it is refused.
    const AccountObservation observation{uuid(1), std::nullopt, AgentCapability{false, "Qualify"}, Date{5}};
    const std::string text = encodeText(observation);
    EXPECT_EQ(text, R"({"accountID":"00000000-0000-4000-8000-000000000001",)"
                    R"("capability":{"qualified":false,"reason":"Qualify"},"observedAt":5})");
    EXPECT_EQ(decodeText<AccountObservation>(text), observation);
    EXPECT_THROW(decodeText<AccountObservation>(R"({"accountID":"00000000-0000-4000-8000-000000000001",)"
                                                R"("observedAt":5})"),
                 DecodingError);
}

TEST(ProjectRoutingPolicy, PermitsByListThenOrganisationThenPersonalScope) {
    const auto account = [](unsigned id, AccountScope scope, std::optional<std::string> organization) {
        AccountContext context = samples::account(id);
        context.scope = scope;
        context.organizationID = std::move(organization);
        return context;
    };
    const AccountContext personal = account(1, AccountScope::personal, std::nullopt);
    const AccountContext otherOrganisation = account(2, AccountScope::organization, "org-2");
    const AccountContext sameOrganisationMarkedPersonal = account(3, AccountScope::personal, "org-1");
    const AccountContext unclassified = account(4, AccountScope::unclassified, std::nullopt);

    // A list of accounts decides by itself: account 2 passes although it belongs to an
    // organization, and the personal account 1 fails because it is not listed.
    const ProjectRoutingPolicy listed{
        .id = uuid(50), .name = "App", .workspace = "/srv/app", .authorizedAccountIDs = {uuid(2)}};
    EXPECT_TRUE(listed.permits(otherOrganisation));
    EXPECT_FALSE(listed.permits(personal));

    // With an organization and no list, the account's organization id must match. Its scope is not
    // asked, so the account marked personal with org-1 passes.
    const ProjectRoutingPolicy organisation{
        .id = uuid(50), .name = "App", .workspace = "/srv/app", .organizationID = "org-1"};
    EXPECT_FALSE(organisation.permits(personal));
    EXPECT_FALSE(organisation.permits(otherOrganisation));
    EXPECT_TRUE(organisation.permits(sameOrganisationMarkedPersonal));

    // With neither a list nor an organization, personal scope is what lets an account in.
    const ProjectRoutingPolicy open{.id = uuid(50), .name = "App", .workspace = "/srv/app"};
    EXPECT_TRUE(open.permits(personal));
    EXPECT_FALSE(open.permits(otherOrganisation));
    EXPECT_FALSE(open.permits(unclassified));
}

TEST(ProjectRoutingPolicy, MakeKeepsTextThatIsNotAnAbsolutePath) {
    // The tilde is not expanded, and since the text does not begin with a slash it is kept
    // unchanged. The absolute /srv/./app/ below loses its dot and its last slash.
    const auto project =
        ProjectRoutingPolicy::make(uuid(50), "App", "~/src/app", std::nullopt, {}, platform::canonicalPath);
    EXPECT_EQ(project.workspace, "~/src/app");
    EXPECT_FALSE(project.autoManageChats);
    EXPECT_FALSE(project.strategy);
    EXPECT_EQ(
        ProjectRoutingPolicy::make(uuid(50), "App", "/srv/./app/", std::nullopt, {}, platform::canonicalPath)
            .workspace,
        "/srv/app");

    // The empty list and the false flag are written, whereas the unset strategy and the other
    // unset optionals leave no key.
    const std::string text = encodeText(project);
    EXPECT_EQ(text, R"({"id":"00000000-0000-4000-8000-000000000050","name":"App","workspace":"~/src/app",)"
                    R"("authorizedAccountIDs":[],"autoManageChats":false})");
    EXPECT_EQ(decodeText<ProjectRoutingPolicy>(text), project);
    EXPECT_THROW(decodeText<ProjectRoutingPolicy>(
                     R"({"id":"00000000-0000-4000-8000-000000000050","name":"App","workspace":"w",)"
                     R"("authorizedAccountIDs":[]})"),
                 DecodingError);
    // Optional keys may be present, absent or null: automaticChecks is given as null here and the
    // text is still read.
    EXPECT_EQ(decodeText<ProjectRoutingPolicy>(
                  R"({"id":"00000000-0000-4000-8000-000000000050","name":"App","workspace":"w",)"
                  R"("authorizedAccountIDs":[],"autoManageChats":true,"strategy":"expiringCapacity",)"
                  R"("automaticCheckKind":"gui","automaticChecks":null})")
                  .automaticCheckKind,
              WorkCheck::Kind::gui);
}

TEST(RoutingConfiguration, DefaultsAndStrategyLabels) {
    EXPECT_EQ(encodeText(RoutingConfiguration{}),
              R"({"observeOnly":true,"strategy":"preferredWithFallback","proactiveResetBalancing":true,)"
              R"("maximumConcurrentTasks":1,"resetHorizonSeconds":3600})");
    EXPECT_EQ(label(RoutingStrategy::capabilityThenReset), "Capability fit, then reset");
    EXPECT_EQ(label(RoutingStrategy::expiringCapacity), "Expiring capacity first");
    EXPECT_FALSE(enumFromText<RoutingStrategy>("PreferredWithFallback"));
    // The struct's own defaults do not fill gaps in stored text. resetHorizonSeconds defaults to
    // 3600, yet a text without it is refused.
    EXPECT_THROW(
        decodeText<RoutingConfiguration>(R"({"observeOnly":true,"strategy":"preferredWithFallback",)"
                                         R"("proactiveResetBalancing":true,"maximumConcurrentTasks":1})"),
        DecodingError);
}

} // namespace
} // namespace corvane::accountRecordsTests
