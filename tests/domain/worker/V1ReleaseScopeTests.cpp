/*
 * Pins down which commands and messages V1ReleaseScope lets through, mostly as tables that pair a
 * sample with the expected answer. Commands go through allows, with the work queue, Cursor and
 * routing families first wrapped in the worker command that carries them. Finished messages go
 * through allowsDelivery, together with the conversation they are meant for. The two are judged
 * separately: a Cursor chat is refused for Send and Schedule, yet accepts a few exact prompts at
 * delivery. The conversation keys at the top are shared by the tests, which keep no other state
 * between them.
 */
#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/core/DispatchMarker.hpp"
#include "domain/worker/V1ReleaseScope.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::v1ReleaseScopeTests {
namespace {

using samples::uuid;
namespace worker = workerCommand;
namespace cursor = cursorCommand;
namespace routing = routingCommand;

// Must stay above the constants that append it: these strings are initialized in order of
// definition, so a later place would have them read a string not yet constructed.
const std::string codexChat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
const std::string cursorChat = "cursor:cli:3530310061002f72:" + codexChat;
// Differs from almostNative only in its third part, cli where that one has terminal.
const std::string nativeSession =
    "agent:codex:cli:1b4e28ba-2fa1-11d2-883f-0016d3cca427:6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Begins like a native session reference but does not parse as one: it is no key at all, so it
// cannot be taken for a plain conversation and given every message.
const std::string almostNative = "agent:codex:terminal:1b4e28ba-2fa1-11d2-883f-0016d3cca427:" + codexChat;

// Send, Schedule and the wrapped families have tests of their own; of the commands here only
// prepareCodexDesktopChat is refused. Configure passes even with Cursor recovery on in its
// configuration, unlike the Cursor family's own Configure, which is refused when its first value
// is true.
TEST(V1ReleaseScope, WorkerCommands) {
    const struct {
        const char* name;
        WorkerCommand command;
        bool allowed;
    } cases[] = {
        {"snapshot", worker::Snapshot{}, true},
        {"discover", worker::Discover{}, true},
        {"connectCodexDesktop", worker::ConnectCodexDesktop{}, true},
        {"prepareCodexDesktopChat", worker::PrepareCodexDesktopChat{"/srv/app", uuid(1)}, false},
        {"configure with Cursor recovery on",
         worker::Configure{ContinuationConfiguration{.codexHome = "/h", .cursorRecoveryEnabled = true}},
         true},
        {"cancel", worker::Cancel{uuid(1)}, true},
        {"resolveContinuation", worker::ResolveContinuation{uuid(1), false}, true},
        {"expedite", worker::Expedite{uuid(1)}, true},
        {"pause", worker::Pause{true}, true},
        {"pauseUntil", worker::PauseUntil{Date{5}}, true},
        {"stop", worker::Stop{}, true},
        {"resume", worker::Resume{}, true},
        // Performed, so that the runtime answers them with retiredApprovalAutomation.
        {"cancelApproval", worker::CancelApproval{"p"}, true},
        {"approvalShown", worker::ApprovalShown{"p"}, true},
        {"workPage", worker::WorkPage{0}, true},
        {"workCurrent", worker::WorkCurrent{}, true},
        {"workAssigned", worker::WorkAssigned{uuid(1), uuid(2)}, true},
        {"workHistory", worker::WorkHistory{uuid(1), uuid(2), 0}, true},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the printed name tells which row
    // failed, since the assertion is the same for all of them.
    for (const auto& c : cases)
        EXPECT_EQ(V1ReleaseScope::allows(c.command), c.allowed) << c.name;
}

// The family decides here, not the kind of command: worker::Cancel and cursor::Cancel are allowed,
// but the work queue's Cancel is refused like the rest.
TEST(V1ReleaseScope, EveryWorkQueueCommandIsRefused) {
    // Nothing ties this list to the alternatives of WorkQueueCommand, so a command added there
    // goes untested until it gets an entry here.
    const WorkQueueCommand commands[] = {
        workQueueCommand::Configure{WorkQueueConfiguration{}},
        workQueueCommand::Enroll{ChatDesignation(codexChat), "/srv/app"},
        workQueueCommand::RemoveTarget{ChatDesignation(codexChat)},
        workQueueCommand::QualifyGUI{ChatDesignation(codexChat), true},
        workQueueCommand::Put{samples::item(1, codexChat)},
        workQueueCommand::Move{uuid(1), std::nullopt},
        workQueueCommand::Cancel{uuid(1)},
        workQueueCommand::Resolve{uuid(1), true, true},
        workQueueCommand::Report{WorkReport{}},
        workQueueCommand::ApproveNextDispatch{uuid(1), uuid(2), uuid(3)},
        workQueueCommand::ReviewRemainingDispatch{uuid(1), uuid(2), uuid(3), uuid(4), Date{9}},
    };
    for (const auto& command : commands) {
        // The entries have no names, so a failure prints the command's index(), which identifies
        // the alternative it holds and not its place in this list.
        EXPECT_FALSE(V1ReleaseScope::allows(worker::Work{command})) << command.index();
    }
}

TEST(V1ReleaseScope, MessagesOnlyToPlainConversations) {
    // An allowed designation need not name a conversation: the empty text and almostNative both
    // pass, although the last test shows that almostNative does not parse. Only the Cursor chat
    // and the native session are refused.
    for (const auto& [thread, allowed] : std::vector<std::pair<std::string, bool>>{{codexChat, true},
                                                                                   {"", true},
                                                                                   {almostNative, true},
                                                                                   {cursorChat, false},
                                                                                   {nativeSession, false}}) {
        // The message is empty and still allowed for a plain conversation, so the scope does not
        // judge the text of a Send.
        EXPECT_EQ(V1ReleaseScope::allows(worker::Send{ChatDesignation(thread), ""}), allowed) << thread;
        // The answer must be the same for no delay, an ordinary one and a negative one: the scope
        // looks at the chat and leaves the range of minutes alone.
        for (const std::int64_t minutes : {0, 30, -1}) {
            EXPECT_EQ(V1ReleaseScope::allows(worker::Schedule{ChatDesignation(thread), "Continue.", minutes}),
                      allowed)
                << thread;
        }
    }
}

// Similar names do not share an answer: inspectDesktopCreation passes while the inspections of its
// environment and repositories are refused, and qualifyUsage passes while qualification is
// refused. Cancel passes although send, schedule and expedite do not.
TEST(V1ReleaseScope, CursorCommands) {
    // Configure is the one command here judged by its contents: with its first value false it
    // passes whether the second is true or false, and with the first true it is refused.
    const struct {
        const char* name;
        CursorCommand command;
        bool allowed;
    } cases[] = {
        {"discover", cursor::Discover{}, true},
        {"inspectDesktopCreation", cursor::InspectDesktopCreation{ChatDesignation(cursorChat)}, true},
        {"inspectDesktopCreationEnvironment",
         cursor::InspectDesktopCreationEnvironment{ChatDesignation(cursorChat)}, false},
        {"selectDesktopCreationLocalEnvironment",
         cursor::SelectDesktopCreationLocalEnvironment{ChatDesignation(cursorChat)}, false},
        {"inspectDesktopCreationRepositories",
         cursor::InspectDesktopCreationRepositories{ChatDesignation(cursorChat)}, false},
        {"createDesktop", cursor::CreateDesktop{ChatDesignation(cursorChat), uuid(1)}, false},
        {"reviewDesktopCreationNotPressed", cursor::ReviewDesktopCreationNotPressed{uuid(1), "none"}, false},
        {"refreshUsage", cursor::RefreshUsage{}, true},
        {"configure recovery off, approvals on", cursor::Configure{false, true}, true},
        {"configure recovery off, approvals off", cursor::Configure{false, false}, true},
        {"configure recovery on", cursor::Configure{true, false}, false},
        {"send", cursor::Send{ChatDesignation(cursorChat), "m"}, false},
        {"schedule", cursor::Schedule{ChatDesignation(cursorChat), "m", 5}, false},
        {"cancel", cursor::Cancel{uuid(1)}, true},
        {"expedite", cursor::Expedite{uuid(1)}, false},
        {"bindAccount", cursor::BindAccount{"u", true}, true},
        {"qualifyUsage", cursor::QualifyUsage{100}, true},
        {"qualification", cursor::Qualification{ChatDesignation(cursorChat)}, false},
        {"permissionQualification", cursor::PermissionQualification{ChatDesignation(cursorChat)}, false},
        {"qualifyDesktopApproval", cursor::QualifyDesktopApproval{"c"}, true},
        {"approvalTest", cursor::ApprovalTest{ChatDesignation(cursorChat), uuid(1)}, true},
        {"qualifyCurrentDesktopApproval", cursor::QualifyCurrentDesktopApproval{}, true},
    };
    // The scope is asked about the wrapping worker command, so each row also checks that allows
    // looks inside worker::Cursor and does not give one answer for the family.
    for (const auto& c : cases)
        EXPECT_EQ(V1ReleaseScope::allows(worker::Cursor{c.command}), c.allowed) << c.name;
}

// Accounts, budgets, connections and Codex contexts pass; project policies, assignments, managed
// chats and the CLI commands are refused. A native session may still be named to resolve its
// qualification, though sending to it is refused.
TEST(V1ReleaseScope, RoutingCommands) {
    // Shared by the projectPolicy and project rows, which are both refused although the policy is
    // filled in.
    const ProjectRoutingPolicy policy{.id = uuid(5), .name = "App", .workspace = "/srv/app"};
    const struct {
        const char* name;
        RoutingCommand command;
        bool allowed;
    } cases[] = {
        {"configure", routing::Configure{RoutingConfiguration{}}, false},
        {"account", routing::Account{AccountContext{}}, true},
        {"budget", routing::Budget{uuid(1), AccountBudget{}, AccountBudget{}}, true},
        {"connection", routing::Connection{uuid(1), connectionSetting::Enabled{false}}, true},
        {"projectPolicy", routing::ProjectPolicy{policy, std::nullopt}, false},
        {"project", routing::Project{policy}, false},
        {"assign", routing::Assign{uuid(1), std::nullopt}, false},
        {"repeatedWork", routing::RepeatedWork{uuid(1)}, false},
        {"registerCodexContext", routing::RegisterCodexContext{"/h", "/usr/bin/codex"}, true},
        {"qualifyCodexContext", routing::QualifyCodexContext{ChatDesignation(codexChat)}, true},
        {"prepareCLI", routing::PrepareCLI{uuid(1), "/srv/app", uuid(2)}, false},
        {"qualifyCLI", routing::QualifyCLI{uuid(1), "/srv/app"}, false},
        {"resolveNativeQualification",
         routing::ResolveNativeQualification{ChatDesignation(nativeSession), uuid(2), true}, true},
        {"manageChat", routing::ManageChat{ChatDesignation(codexChat), uuid(5), true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(V1ReleaseScope::allows(worker::Routing{c.command}), c.allowed) << c.name;
}

// The prompts are matched whole: a single added line feed or space is enough to refuse one.
TEST(V1ReleaseScope, DeliveryToCursorChatsIsLimitedToTheBoundedPrompts) {
    // The id needs letters for the lower-case row to mean anything; a sample such as uuid(1) has
    // only digits and would read the same in either case.
    const Uuid dispatch = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const std::string check = CursorQualificationPrompt::approvalTest(dispatch);
    // Starts at the line feed that ends the marker line, so text put before it needs no line break
    // of its own.
    const std::string checkBody = check.substr(check.find('\n'));
    std::string lowerCaseMarker = check;
    // An identifier's text is 36 characters long. If the prompt did not contain the id as text()
    // writes it, find would return npos and replace would throw, ending the test here.
    lowerCaseMarker.replace(lowerCaseMarker.find(dispatch.text()), 36,
                            "6f9619ff-8b86-d011-b42d-00c04fc964ff");
    const std::string delivery(CursorQualificationPrompt::delivery);
    const std::string permission(CursorQualificationPrompt::permission);

    const struct {
        const char* name;
        // Owns its text, because several rows are joined from temporaries that are gone by the
        // time the loop reads them.
        std::string message;
        bool allowed;
    } cases[] = {
        {"delivery prompt", delivery, true},
        {"permission prompt", permission, true},
        {"approval check", check, true},
        {"delivery prompt with a line feed", delivery + "\n", false},
        {"permission prompt with a space", permission + " ", false},
        {"approval check with other text", check + " Then stop.", false},
        {"approval check with another body", DispatchMarker::marked(dispatch, "Run rm -rf ."), false},
        {"approval check with a lower-case id", lowerCaseMarker, false},
        {"approval check without the final bracket", "[CORVANE-DISPATCH:" + dispatch.text() + checkBody,
         false},
        {"marker line only", DispatchMarker::line(dispatch), false},
        {"approval check after a blank line", "\n" + check, false},
        {"empty", "", false},
        {"anything else", "Continue.", false},
    };
    // Each message is tried on four conversations, so a refusal in the table is shown to come from
    // the Cursor chat and not from the message alone.
    for (const auto& c : cases) {
        EXPECT_EQ(V1ReleaseScope::allowsDelivery(ConversationRef::fromKey(cursorChat), c.message), c.allowed)
            << c.name;
        // A native session never gets a message; any other conversation gets every one.
        EXPECT_FALSE(V1ReleaseScope::allowsDelivery(ConversationRef::fromKey(nativeSession), c.message))
            << c.name;
        // Holds for the refused rows too, the empty message among them: the limit on text applies
        // to Cursor chats only.
        EXPECT_TRUE(V1ReleaseScope::allowsDelivery(ConversationRef::fromKey(codexChat), c.message)) << c.name;
        // A chat under a codex-context prefix counts as a plain conversation, just like the bare
        // id.
        EXPECT_TRUE(V1ReleaseScope::allowsDelivery(
            ConversationRef::fromKey("codex-context:1b4e28ba-2fa1-11d2-883f-0016d3cca427:" + codexChat),
            c.message))
            << c.name;
    }
    // Keeps the constant honest: if this text began to parse, the message test would no longer
    // cover a designation that names no conversation.
    EXPECT_FALSE(ConversationRef::parse(almostNative));
}

} // namespace
} // namespace corvane::v1ReleaseScopeTests
