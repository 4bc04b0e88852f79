// The built program reading Codex through a hostile daemon. One that takes every connection and
// never answers it: a schedule made while the worker's scan waits on that daemon is answered
// within the headless client's time, and what the answer says is what the journal holds. One that
// answers in a flood of one-byte fragments: the awaited answer fails once it has taken its bound of
// reads, not at its deadline.
#include "domain/json/Codec.hpp"
#include "networking/codex/CodexDaemonConnection.hpp"
#include "networking/control/WorkerClient.hpp"
#include "storage/continuation/ContinuationJournal.hpp"
#include "tests/app/CodexHistory.hpp"
#include "tests/app/CorvaneUser.hpp"
#include "tests/networking/codex/FakeCodex.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace corvane::hostileCodexDaemonProgramTests {
namespace {

using testing::codexThreadID;
using testing::CorvaneUser;
using testing::ProgramRun;

// The pending actions the journal holds for the conversation with the message, as the last
// record of each action has it.
std::size_t journaledPending(const CorvaneUser& user, const std::string& thread, const std::string& message) {
    std::map<Uuid, ContinuationAction> actions;
    std::ifstream journal(user.paths().continuationJournal());
    for (std::string line; std::getline(journal, line);) {
        const auto record = json::decodeText<ContinuationJournal::Record>(line);
        if (record.action)
            actions.insert_or_assign(record.action->id, *record.action);
    }
    std::size_t count = 0;
    for (const auto& [id, action] : actions)
        count += action.thread.key() == thread && action.message == message &&
                         action.state == ContinuationState::pending
                     ? 1
                     : 0;
    return count;
}

// A user with three finished conversations, the Codex tool where the program looks for it, and a
// daemon answering "initialize" with `initializeStep` (a step of tests/fakes/codex.cpp), with the
// program started and connected to it.
class HostileDaemon {
public:
    explicit HostileDaemon(const nlohmann::json& initializeStep)
        : user_("{}")
        , codexHome_(user_.folder / "home" / ".codex") {
        testing::writeCodexHistory(codexHome_, 3);
        testing::installDesktopCodexTool(user_.folder / "home");
        codex_.emplace(user_.folder / "daemon");
        codex_->scenario({{"methods", {{"initialize", {initializeStep}}}}});
        daemon_.emplace(*codex_, codexHome_);
        application_ = user_.startApplication("app");
        testing::eventually([&] { return codex_->connections() > 0; });
    }

    const CorvaneUser& user() const { return user_; }
    const testing::FakeCodex& codex() const { return *codex_; }

    // A schedule for conversation 1 by the headless client.
    ProgramRun schedule() const {
        std::filesystem::create_directories(user_.folder / "schedule");
        return testing::runProgram(
            testing::builtProgram("corvane"),
            testing::ProgramOptions{.arguments = {"--worker-schedule", codexThreadID(1), "5", "Resume later"},
                                    .environment = user_.environment(),
                                    .timeLimit = testing::hangLimit()},
            user_.folder / "schedule");
    }

private:
    CorvaneUser user_;
    std::filesystem::path codexHome_;
    std::optional<testing::FakeCodex> codex_;
    std::optional<testing::FakeCodexDaemon> daemon_;
    std::unique_ptr<testing::StartedProgram> application_;
};

TEST(HostileCodexDaemonProgram, AScheduleWhileTheDaemonStaysSilentIsAnsweredInTimeAsJournaled) {
    // The daemon upgrades each connection and never answers its "initialize".
    const HostileDaemon hostile(nlohmann::json{{"silent", true}});
    // The worker's scan has reached the daemon: it waits there until its deadline, and holds the
    // client's turn meanwhile.
    ASSERT_GT(hostile.codex().connections(), 0u);
    const ProgramRun scheduled = hostile.schedule();
    // The conversation is read from the history once the daemon has had its time, and the
    // action is journaled before the answer, which comes within the client's own wait for it.
    EXPECT_NE(scheduled.standardError, std::string(WorkerClient::unansweredText) + "\n");
    EXPECT_EQ(scheduled.status, 0) << scheduled.standardError;
    EXPECT_EQ(journaledPending(hostile.user(), codexThreadID(1), "Resume later"),
              scheduled.status == 0 ? 1u : 0u);
}

TEST(HostileCodexDaemonProgram, AnAnswerInAFloodOfFragmentsFailsBeforeTheFloodEndsAndTheProgramGoesOn) {
    // The daemon upgrades each connection and answers its "initialize" with a text message that
    // grows by one-byte fragments as fast as it can write them, many times as many as one answer
    // may take in small reads, and then never ends.
    constexpr std::size_t fragments = 16 * CodexDaemonConnection::fragmentLimit;
    const HostileDaemon hostile(nlohmann::json{{"fragmentFlood", fragments}});
    ASSERT_GT(hostile.codex().connections(), 0u);
    // The program ends the connection once the answer has taken its bound of small reads, while
    // the daemon still writes. Were the reads unbounded, the program would take every fragment and
    // wait for the rest of the message until the answer's deadline: the flood would end whole.
    testing::eventually([&] { return hostile.codex().closings() > 0 && !hostile.codex().floods().empty(); });
    ASSERT_GT(hostile.codex().closings(), 0u);
    const std::vector<std::size_t> floods = hostile.codex().floods();
    ASSERT_FALSE(floods.empty());
    EXPECT_LT(floods.front(), fragments) << "the program read the whole flood";

    // The program goes on answering: a schedule is taken and journaled.
    const ProgramRun scheduled = hostile.schedule();
    EXPECT_EQ(scheduled.status, 0) << scheduled.standardError;
    EXPECT_EQ(journaledPending(hostile.user(), codexThreadID(1), "Resume later"), 1u);
}

} // namespace
} // namespace corvane::hostileCodexDaemonProgramTests
