#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>

namespace corvane::routingCommandTests {
namespace {

using testing::cap;
using testing::run;
using testing::uuid;
namespace rc = routingCommand;
namespace cs = connectionSetting;

constexpr const char* invalidState =
    "invalid: Account or project identity/configuration is invalid or duplicated";

// The stored state every case starts from: the account's two verified contexts (desktop 1 and
// command line 2), an unverified context 3, project 70 and a discovered chat of project 70.
class RoutingCommandTest : public testing::RoutingEngineFixture {
public:
    AccountContext desktop = account(1);
    AccountContext commandLine = account(2);
    AccountContext unverified = [this] {
        AccountContext context = account(3, "acct-3");
        context.billingScope = "acct-3:personal";
        context.scopeVerified = false;
        return context;
    }();
    ProjectRoutingPolicy project{.id = uuid(70), .name = "Parser", .workspace = base + "/parser"};
    ProjectRoutingPolicy otherProject{.id = uuid(71), .name = "Site", .workspace = base + "/site"};

    void SetUp() override {
        RoutingSnapshot planted;
        planted.accounts = {desktop, commandLine, unverified};
        planted.projects = {project, otherProject};
        planted.managedChats = {{ManagedChatRecord{.id = "chat-1",
                                                   .projectID = uuid(71),
                                                   .accountID = uuid(1),
                                                   .thread = ConversationRef::fromKey("thread-site"),
                                                   .name = "Site",
                                                   .observedAt = Date{700000000}},
                                 ManagedChatRecord{.id = "chat-2",
                                                   .projectID = uuid(70),
                                                   .accountID = uuid(1),
                                                   .thread = ConversationRef::fromKey("thread-parser"),
                                                   .name = "Parser",
                                                   .observedAt = Date{700000000}}}};
        plant(planted);
        start();
    }
};

struct Case {
    const char* name;
    std::function<std::vector<RoutingCommand>(const RoutingCommandTest&)>
        commands;        // all but the last succeed
    std::string outcome; // "" when the last succeeds
    std::function<void(const RoutingSnapshot& stored)> check = [](const RoutingSnapshot&) {};
};

ProjectRoutingPolicy sharedWith(ProjectRoutingPolicy policy, std::vector<Uuid> accounts) {
    policy.authorizedAccountIDs = std::move(accounts);
    return policy;
}

const AccountBudget seen{true, {cap(80)}};
const AccountBudget tighter{true, {cap(60)}};

const Case cases[] = {
    {"configure",
     [](auto&) { return std::vector<RoutingCommand>{rc::Configure{{.maximumConcurrentTasks = 3}}}; }, "",
     [](const RoutingSnapshot& s) { EXPECT_EQ(s.configuration.maximumConcurrentTasks, 3); }},
    {"configure beyond eight tasks",
     [](auto&) { return std::vector<RoutingCommand>{rc::Configure{{.maximumConcurrentTasks = 9}}}; },
     invalidState},
    {"account not registered",
     [](const RoutingCommandTest& t) {
         AccountContext edited = t.desktop;
         edited.id = uuid(99);
         return std::vector<RoutingCommand>{rc::Account{edited}};
     },
     "invalid: Register accounts through native context discovery before configuring their policy"},
    {"account moved to another data root",
     [](const RoutingCommandTest& t) {
         AccountContext edited = t.desktop;
         edited.name = "Moved";
         edited.dataRoot = t.base + "/elsewhere";
         return std::vector<RoutingCommand>{rc::Account{edited}};
     },
     "invalid: Native account and billing identities cannot be edited; inspect the existing signed-in "
     "context again"},
    {"account with another billing scope",
     [](const RoutingCommandTest& t) {
         AccountContext edited = t.desktop;
         edited.billingScope = "acct-1:org";
         return std::vector<RoutingCommand>{rc::Account{edited}};
     },
     "invalid: Native account and billing identities cannot be edited; inspect the existing signed-in "
     "context again"},
    {"account reclassifying a verified scope",
     [](const RoutingCommandTest& t) {
         AccountContext edited = t.desktop;
         edited.scope = AccountScope::unclassified;
         return std::vector<RoutingCommand>{rc::Account{edited}};
     },
     "invalid: Native organization classification cannot be overridden"},
    {"account settings",
     [](const RoutingCommandTest& t) {
         AccountContext edited = t.desktop;
         edited.name = "Desk";
         edited.priority = 5;
         edited.budget = tighter;
         edited.scopeVerified = false; // not the user's to change
         edited.transportFingerprint = "forged";
         return std::vector<RoutingCommand>{rc::Account{edited}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_EQ(s.accounts[0].name, "Desk");
         EXPECT_EQ(s.accounts[0].priority, 5);
         EXPECT_EQ(s.accounts[0].scopeVerified, true);
         EXPECT_FALSE(s.accounts[0].transportFingerprint);
         EXPECT_EQ(s.accounts[1].budget, tighter); // the same verified account
         EXPECT_EQ(s.accounts[2].budget, seen);
     }},
    {"budget of an unknown account",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Budget{uuid(99), tighter, seen}};
     },
     "invalid: This account connection is no longer registered"},
    {"budget of every context of the verified account",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Budget{uuid(2), tighter, seen}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_EQ(s.accounts[0].budget, tighter);
         EXPECT_EQ(s.accounts[1].budget, tighter);
         EXPECT_EQ(s.accounts[2].budget, seen);
     }},
    {"budget whose expected value is stale",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Budget{uuid(1), tighter, seen},
                                            rc::Budget{uuid(2), seen, seen}};
     },
     "invalid: The allowance policy changed elsewhere. Review the saved value and retry."},
    {"connection of an unknown account",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Connection{uuid(99), cs::Enabled{false}}};
     },
     "invalid: The execution connection is no longer registered"},
    {"connection name trimmed",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Connection{uuid(1), cs::Name{"  Work\n"}}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_EQ(s.accounts[0].name, "Work");
         EXPECT_EQ(s.accounts[1].name, "Account 2");
     }},
    {"connection fields",
     [](auto&) {
         return std::vector<RoutingCommand>{
             rc::Connection{uuid(1), cs::Enabled{false}}, rc::Connection{uuid(1), cs::Priority{7}},
             rc::Connection{uuid(1), cs::Concurrency{8}},
             rc::Connection{uuid(1), cs::Surfaces{{AgentExecutionSurface::cli}}},
             rc::Connection{uuid(1), cs::UsageNavigation{true}}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_FALSE(s.accounts[0].enabled);
         EXPECT_EQ(s.accounts[0].priority, 7);
         EXPECT_EQ(s.accounts[0].maximumConcurrentTasks, 8);
         EXPECT_EQ(s.accounts[0].surfaces, std::vector{AgentExecutionSurface::cli});
         EXPECT_EQ(s.accounts[0].allowUsageNavigation, true);
     }},
    {"connection concurrency of nine",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::Connection{uuid(1), cs::Concurrency{9}}};
     },
     invalidState},
    {"project policy for a new project",
     [](const RoutingCommandTest& t) {
         ProjectRoutingPolicy created{.id = uuid(72), .name = "New", .workspace = t.base + "/new"};
         return std::vector<RoutingCommand>{rc::ProjectPolicy{sharedWith(created, {uuid(1)}), std::nullopt}};
     },
     "", [](const RoutingSnapshot& s) { EXPECT_EQ(s.projects.back().id, uuid(72)); }},
    {"project policy sent twice",
     [](const RoutingCommandTest& t) {
         ProjectRoutingPolicy created{.id = uuid(72), .name = "New", .workspace = t.base + "/new"};
         return std::vector<RoutingCommand>{rc::ProjectPolicy{created, std::nullopt},
                                            rc::ProjectPolicy{created, std::nullopt}};
     },
     "invalid: The workspace sharing rule changed. Review it again before applying access."},
    {"project policy replacing the expected rule moves it to the end",
     [](const RoutingCommandTest& t) {
         return std::vector<RoutingCommand>{rc::ProjectPolicy{sharedWith(t.project, {uuid(2)}), t.project}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_EQ(s.projects.size(), 2u);
         EXPECT_EQ(s.projects.back().authorizedAccountIDs, std::vector{uuid(2)});
     }},
    {"project policy sharing with an unregistered account",
     [](const RoutingCommandTest& t) {
         return std::vector<RoutingCommand>{rc::ProjectPolicy{sharedWith(t.project, {uuid(99)}), t.project}};
     },
     "invalid: Workspace access references an unregistered connection"},
    {"project sharing with an unregistered account",
     [](const RoutingCommandTest& t) {
         return std::vector<RoutingCommand>{rc::Project{sharedWith(t.project, {uuid(99)})}};
     },
     "invalid: Project references an unregistered account"},
    {"project replaced in place",
     [](const RoutingCommandTest& t) {
         ProjectRoutingPolicy renamed = t.project;
         renamed.name = "Parser 2";
         return std::vector<RoutingCommand>{rc::Project{renamed}};
     },
     "", [](const RoutingSnapshot& s) { EXPECT_EQ(s.projects.front().name, "Parser 2"); }},
    {"manage chat of an unknown project",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::ManageChat{ChatDesignation("thread-parser"), uuid(99), true}};
     },
     "invalid: Choose an existing project policy"},
    {"manage chat known to another project only",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::ManageChat{ChatDesignation("thread-site"), uuid(70), true}};
     },
     "invalid: Discover this project's chats first"},
    {"manage chat",
     [](auto&) {
         return std::vector<RoutingCommand>{rc::ManageChat{ChatDesignation("thread-parser"), uuid(70), true}};
     },
     "",
     [](const RoutingSnapshot& s) {
         EXPECT_TRUE(s.managedChats->at(1).enabled);
         EXPECT_EQ(s.managedChats->at(1).explicitlyManaged, true);
         EXPECT_FALSE(s.managedChats->at(0).enabled);
     }},
};

TEST_F(RoutingCommandTest, EachCommandIsAppliedOrRefusedWithNothingStored) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::vector<RoutingCommand> commands = c.commands(*this);
        for (std::size_t n = 0; n + 1 < commands.size(); ++n)
            ASSERT_EQ(failureOf(engine->command(commands[n])), "");
        const std::string bytes = journalBytes();
        const std::int64_t before = revision();

        EXPECT_EQ(failureOf(engine->command(commands.back())), c.outcome);
        if (c.outcome.empty()) {
            EXPECT_EQ(revision(), before + 1);
            c.check(stored());
            EXPECT_EQ(snapshot().accounts, stored().accounts);
        } else {
            EXPECT_EQ(revision(), before);
            EXPECT_EQ(journalBytes(), bytes);
            EXPECT_FALSE(snapshot().issue);
        }
    }
}

TEST_F(RoutingCommandTest, TaskAndNativeContextChangesBelongToTheApplicationRuntime) {
    const RoutingCommand commands[] = {
        rc::Assign{uuid(5), std::nullopt},
        rc::RepeatedWork{uuid(5)},
        rc::RegisterCodexContext{base + "/codex", "/usr/bin/codex"},
        rc::QualifyCodexContext{ChatDesignation("thread-parser")},
        rc::PrepareCLI{uuid(1), base + "/parser", uuid(6)},
        rc::QualifyCLI{uuid(1), base + "/parser"},
        rc::ResolveNativeQualification{ChatDesignation("thread-parser"), uuid(7), true},
    };
    for (const RoutingCommand& command : commands) {
        EXPECT_EQ(failureOf(engine->command(command)),
                  "invalid: Task and native context changes require the app runtime");
    }
    EXPECT_EQ(revision(), 0);
}

TEST_F(RoutingCommandTest, AnUnchangedBudgetIsStillStored) {
    run(io, engine->command(rc::Budget{uuid(1), seen, seen}));
    EXPECT_EQ(revision(), 1);
}

TEST_F(RoutingCommandTest, ABudgetEditChangesNoContextWhenOneOfTheAccountsContextsDiffers) {
    // A context of the account that was given another budget since the editor read it.
    AccountContext changed = commandLine;
    changed.budget = AccountBudget{false, {cap(80)}};
    RoutingSnapshot planted;
    planted.accounts = {desktop, changed};
    plant(planted);
    start();

    EXPECT_EQ(failureOf(engine->command(rc::Budget{uuid(1), tighter, seen})),
              "invalid: The allowance policy changed elsewhere. Review the saved value and retry.");
    EXPECT_EQ(stored().accounts[0].budget, seen);
    EXPECT_EQ(stored().accounts[1].budget, changed.budget);
    EXPECT_EQ(revision(), 0);
}

} // namespace
} // namespace corvane::routingCommandTests
