/*
 * Exercises how the work queue engine enrols chats as targets, qualifies them for the desktop and
 * releases them. A test arranges chats in a simulated world or plants a stored snapshot, sends
 * commands through the fixture's helpers and compares the returned failure text, where an empty
 * string means success. Results are then read back from the live snapshot, from the stored queue,
 * or from both. Two tests stop an enrolment halfway and land another engine call in the gap; the
 * enrolment must then fail and leave no target behind.
 */
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "engine/work/WorkQueueEngine.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"
#include "tests/engine/work/WorkQueueWorld.hpp"

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::testing::workQueueEngineEnrollmentTests {
namespace {

using samples::uuid;

// One text covers two refusals, so a test expecting it has to rule out the other cause: the table
// of cases stays far below the limit, and the limit test uses a chat that was not enrolled before.
const std::string alreadyEnrolled = "invalid: That chat is already enrolled, or the target limit was reached";
const std::string notIdle = "invalid: Chat must be idle with a verified matching local workspace";
const std::string noWorkspace = "invalid: Choose an existing absolute workspace directory";

// The account part is uuid(7), the same account that nativeAt puts on the target. The two ids are
// spelled through different calls, lowercaseText() and text(), so a key that was normalised on its
// way into the queue could differ from the one given.
std::string nativeKey(unsigned n) {
    return "agent:claudeCode:cli:" + uuid(7).lowercaseText() + ":" + uuid(n).text();
}

class EnrollmentTest : public work::QueueEngineFixture {
public:
    // Made while the fixture is constructed, which works because the inherited queue is
    // initialised before the members of this class.
    std::string workspace = queue.directory("ws");

    std::string command(WorkQueueCommand command) { return failureOf(io, queueEngine->command(command, {})); }
    std::string enroll(const std::string& thread, const std::string& at) {
        return command(workQueueCommand::Enroll{ChatDesignation(thread), at});
    }
    std::vector<WorkTarget> targets() { return run(io, queueEngine->snapshot(0)).targets; }
    // The seen directory is where the chat is found working. It is separate from the directory an
    // enrolment names, so a case can make the two disagree.
    void chatAt(const std::string& key, const std::string& seen,
                CodexWorkState::Phase phase = CodexWorkState::Phase::idle) {
        world.chats[key] = work::chatIn(key, seen, phase);
    }
    // The chat itself is seen in the fixture's workspace whatever bound says. Only the native
    // target can then point elsewhere, which keeps the binding refusal apart from the refusal for
    // a chat working in another directory.
    void nativeAt(const std::string& key, const std::string& bound) {
        chatAt(key, workspace);
        WorkTarget target = work::codexChat(queue, key, bound);
        target.accountContextID = uuid(7);
        target.product = AgentProduct::claudeCode;
        world.nativeTargets[key] = target;
    }
};

TEST_F(EnrollmentTest, enrolsEachFormOfChatOrRefusesWithItsReason) {
    const std::string link = (queue.folder / "link").string();
    std::filesystem::create_directory_symlink(workspace, link);
    const std::string relative = std::filesystem::relative(workspace).string();
    // Proves that the relative path really leads to a directory from the current one, so the later
    // refusal is due to the path being relative and not to a missing directory.
    ASSERT_TRUE(std::filesystem::is_directory(relative));
    const AgentTargetIdentity cursorChat = AgentTargetIdentity::make(
        AgentProvider::cursor, AgentExecutionSurface::cli, "cursor-account", uuid(30).lowercaseText(),
        work::queueOwner(), workspace, "/data", "/usr/bin/cursor", platform::canonicalPath);
    const std::string cursorKey = cursorChat.key();
    const std::string other = queue.directory("other");
    struct Case {
        std::string name;
        std::string thread; // as given
        std::string at;
        std::function<void(EnrollmentTest&)> arrange;
        std::string outcome;
        std::string stored; // the stored key when enrolled
    };
    // The cases share one engine and run in this order. The last one depends on it: uuid(11) was
    // enrolled by the symbolic link case, so a second attempt is a duplicate. A new case needs a
    // chat of its own, or it would hit the duplicate refusal instead of the one it is after.
    const std::vector<Case> cases{
        {"upper-case chat id", "AAAAAAAA-0000-4000-8000-00000000000A", workspace,
         [&](EnrollmentTest& t) { t.chatAt("aaaaaaaa-0000-4000-8000-00000000000a", t.workspace); }, "",
         "aaaaaaaa-0000-4000-8000-00000000000a"},
        {"native reference keeps its spelling", nativeKey(8), workspace,
         [&](EnrollmentTest& t) { t.nativeAt(nativeKey(8), t.workspace); }, "", nativeKey(8)},
        {"workspace through a symbolic link", uuid(11).lowercaseText(), link,
         [&](EnrollmentTest& t) { t.chatAt(uuid(11).lowercaseText(), t.workspace); }, "",
         uuid(11).lowercaseText()},
        {"relative workspace", uuid(12).lowercaseText(), relative,
         [&](EnrollmentTest& t) { t.chatAt(uuid(12).lowercaseText(), t.workspace); }, noWorkspace, ""},
        {"missing workspace", uuid(13).lowercaseText(), workspace + "/gone",
         [&](EnrollmentTest& t) { t.chatAt(uuid(13).lowercaseText(), t.workspace); }, noWorkspace, ""},
        {"unknown key form", "chat-14", workspace,
         [&](EnrollmentTest& t) { t.chatAt("chat-14", t.workspace); },
         "invalid: Enroll an existing chat UUID", ""},
        {"chat working elsewhere", uuid(15).lowercaseText(), workspace,
         [&](EnrollmentTest& t) { t.chatAt(uuid(15).lowercaseText(), other); }, notIdle, ""},
        {"running chat", uuid(16).lowercaseText(), workspace,
         [&](EnrollmentTest& t) {
             t.chatAt(uuid(16).lowercaseText(), t.workspace, CodexWorkState::Phase::running);
         },
         notIdle, ""},
        {"cursor chat without a matching policy", cursorKey, workspace,
         [&](EnrollmentTest& t) {
             t.chatAt(cursorKey, t.workspace);
             // Set after chatAt, because chatAt replaces the whole map entry and would drop the
             // identity.
             t.world.chats[cursorKey].thread.identity = cursorChat;
         },
         "invalid: Cursor account or execution surface is not verified", ""},
        {"native session bound elsewhere", nativeKey(17), workspace,
         [&](EnrollmentTest& t) { t.nativeAt(nativeKey(17), other); }, "invalid: Native workspace changed",
         ""},
        {"already enrolled", uuid(11).lowercaseText(), workspace, [](EnrollmentTest&) {}, alreadyEnrolled,
         ""},
    };
    start();
    for (const Case& each : cases) {
        each.arrange(*this);
        // Targets pile up from case to case, so the check is on growth by one or none and not on a
        // fixed size.
        const std::size_t before = targets().size();
        EXPECT_EQ(enroll(each.thread, each.at), each.outcome) << each.name;
        const std::vector<WorkTarget> after = targets();
        if (!each.outcome.empty()) {
            EXPECT_EQ(after.size(), before) << each.name;
            continue;
        }
        // Must stop the test on failure, since back() on an empty list is undefined.
        ASSERT_EQ(after.size(), before + 1) << each.name;
        EXPECT_EQ(after.back().thread.key(), each.stored) << each.name;
        // Compared with the real directory even for the case that enrolled through the link, so
        // the link has to be resolved before the target is stored.
        EXPECT_EQ(after.back().workspace, workspace) << each.name;
    }
    EXPECT_EQ(queue.stored().targets, targets());
}

// Forty-nine planted targets plus one enrolment make fifty, which is still accepted. The next chat
// is equally valid and new, so its refusal can come only from the limit.
TEST_F(EnrollmentTest, acceptsTheFiftiethTargetAndRefusesTheFiftyFirst) {
    WorkQueueSnapshot planted;
    for (unsigned n = 1; n <= 49; ++n)
        planted.targets.push_back(work::codexChat(queue, "chat-" + std::to_string(n), workspace));
    queue.plant(planted);
    chatAt(uuid(50).lowercaseText(), workspace);
    chatAt(uuid(51).lowercaseText(), workspace);
    start(true, true, false);
    EXPECT_EQ(enroll(uuid(50).lowercaseText(), workspace), "");
    EXPECT_EQ(enroll(uuid(51).lowercaseText(), workspace), alreadyEnrolled);
    EXPECT_EQ(queue.stored().targets.size(), 50u);
}

TEST_F(EnrollmentTest, aCommandDuringTheObservationRefusesTheEnrolment) {
    const std::string chat = uuid(20).lowercaseText();
    chatAt(chat, workspace);
    // Holds back the observation of this chat until release is called, which leaves the enrolment
    // suspended in the middle.
    world.parked.insert(chat);
    start();
    // Spawned and not run to completion, because it cannot finish while the chat is parked. The
    // drain that follows takes it as far as the parked observation.
    const auto enrolling =
        spawn(io, queueEngine->command(workQueueCommand::Enroll{ChatDesignation(chat), workspace}, {}));
    drain(io);
    // This command changes no target and fails, but it still invalidates the enrolment that is
    // under way. The enrolment then ends with the same text as a chat that is not idle.
    EXPECT_EQ(command(workQueueCommand::QualifyGUI{ChatDesignation("unknown"), true}),
              "invalid: That chat is not enrolled")
        << "refused, yet counted";
    world.release(chat);
    drain(io);
    ASSERT_TRUE(enrolling->done);
    EXPECT_EQ(work::failureText(enrolling->error), notIdle);
    EXPECT_TRUE(targets().empty());
}

TEST(Enrollment, aCommandDuringTheAccountLookupRefusesTheEnrolment) {
    // The routing engine runs on a loop of its own, so the test lands a command while the
    // enrolment waits for the target's account.
    asio::io_context routingIo;
    work::QueueEngineWorld scene;
    // Put in place before scene.start(). Its work advances only when routingIo is drained, so the
    // test decides when the account lookup can finish.
    scene.routing = std::make_shared<AccountRoutingEngine>(
        routingIo.get_executor(), RoutingJournal(scene.routingFolder / "routing.json", work::queueOwner()),
        std::nullopt, testing::borrowedFacilities(scene.clock, scene.idSource));
    const std::string workspace = scene.queue.directory("ws");
    const std::string chat = uuid(21).lowercaseText();
    scene.world.chats[chat] = work::chatIn(chat, workspace);
    WorkQueueEngine& engine = scene.start();

    const auto enrolling =
        spawn(scene.io, engine.command(workQueueCommand::Enroll{ChatDesignation(chat), workspace}, {}));
    drain(scene.io); // observed; waits for the account
    run(scene.io, engine.invalidatePreflight());
    // The order matters: draining routingIo lets the lookup finish, and draining the scene's loop
    // then resumes the enrolment, which finds that the preflight was invalidated meanwhile.
    drain(routingIo);
    drain(scene.io);
    ASSERT_TRUE(enrolling->done);
    EXPECT_EQ(work::failureText(enrolling->error),
              "unavailable: Enrollment changed; review the selected connection again");
    EXPECT_TRUE(run(scene.io, engine.snapshot(0)).targets.empty());
}

TEST_F(EnrollmentTest, releasesOnlyChatsNoUnfinishedTaskUsesAndQualifiesThemForTheDesktop) {
    WorkQueueSnapshot planted;
    planted.targets = {work::codexChat(queue, "chat-a", workspace),
                       work::codexChat(queue, "chat-b", workspace)};
    WorkItem earlier = work::task(1, "chat-c", WorkState::waiting);
    // The task now belongs to chat-c, but this cancelled run was sent to chat-a. As the task is
    // unfinished, that past use alone is enough to keep chat-a from being released.
    earlier.runs.push_back(work::sentRun(2, "chat-a", ContinuationState::cancelled));
    planted.targets.push_back(work::codexChat(queue, "chat-c", workspace));
    planted.items = {earlier, work::task(3, "chat-b", WorkState::completed)};
    queue.plant(planted);
    start(true, true, false);

    EXPECT_EQ(command(workQueueCommand::RemoveTarget{ChatDesignation("chat-a")}),
              "invalid: Complete or cancel this chat's queued work before releasing it")
        << "an unfinished task used it in an earlier run";
    EXPECT_EQ(command(workQueueCommand::RemoveTarget{ChatDesignation("chat-b")}), "")
        << "used only by a completed task";
    // Releasing a chat that is not enrolled succeeds without effect, whereas qualifying one is
    // refused.
    EXPECT_EQ(command(workQueueCommand::RemoveTarget{ChatDesignation("unknown")}), "");
    // A key like this is matched by exact case, unlike the chat UUID in upper case that the first
    // test enrols under its lower-case form.
    EXPECT_EQ(command(workQueueCommand::QualifyGUI{ChatDesignation("CHAT-A"), true}),
              "invalid: That chat is not enrolled");
    EXPECT_EQ(command(workQueueCommand::QualifyGUI{ChatDesignation("chat-a"), true}), "");
    EXPECT_TRUE(targets().front().guiQualified);
    EXPECT_EQ(command(workQueueCommand::QualifyGUI{ChatDesignation("chat-a"), false}), "");
    const std::vector<WorkTarget> stored = queue.stored().targets;
    // Of the three planted targets chat-b is gone, and the other two keep their order.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].thread.key(), "chat-a");
    EXPECT_FALSE(stored[0].guiQualified);
    EXPECT_EQ(stored[1].thread.key(), "chat-c");
}

} // namespace
} // namespace corvane::testing::workQueueEngineEnrollmentTests
