// The hook source on a real hook socket: requests from hook clients through the source and the
// approval engine, which run on a thread pool as in the application.
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/json/Codec.hpp"
#include "engine/sources/HookPromptMapper.hpp"
#include "engine/sources/HookSource.hpp"
#include "networking/hook/HookClient.hpp"
#include "networking/hook/HookServer.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/SystemClock.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace corvane::hookSourceTests {
namespace {

using namespace std::chrono_literals;
using corvane::testing::blockOn;
using corvane::testing::hangLimit;
using corvane::testing::RawClient;
using corvane::testing::TemporaryDirectory;
using SteadyClock = std::chrono::steady_clock;

std::string fixture(const std::string& name) {
    std::ifstream file(corvane::testing::fixturesFolder() / "claude-code" / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The request the hook tool builds for Claude Code's hook input, in a terminal that sets none of
// the variables the hook reads.
HookRequest claudeRequest(const std::string& input) {
    return HookRequest(platform::randomUuid(), Agent::claudeCode, HookPayload::parse(input),
                       HookContext::fromEnvironment({}, std::nullopt), 118);
}

// What the built hook tool prints for one Claude Code permission request: the allow answer and a
// line feed, or nothing. It runs with a home of its own, no terminal variables, and finds the
// socket under its data folder as in use.
std::string runClaudeHook(const std::string& input, const std::filesystem::path& home) {
    const auto run = testing::runProgram(testing::builtProgram("corvane-hook"),
                                         {.arguments = {"--corvane-hook-v2", "--agent", "claude"},
                                          .environment = {{"HOME", home.string()},
                                                          {"XDG_DATA_HOME", (home / "data").string()},
                                                          {"PATH", "/usr/bin:/bin"}},
                                          .standardInput = input,
                                          .timeLimit = hangLimit()},
                                         home);
    EXPECT_EQ(run.status, 0);
    return run.standardOutput;
}

// A countdown that no test lets run to its end: a request counted down would be answered only when
// it ended, with an approval, and recorded as approved.
constexpr double longCountdown = 60;

HookRequest requestOf(Agent agent, const std::string& event) {
    HookPayload payload;
    payload.hookEventName = event;
    payload.sessionID = "session";
    payload.toolName = "Bash";
    return HookRequest(platform::randomUuid(), agent, payload, HookContext(), 118);
}

class HookSourceTest : public ::testing::Test {
protected:
    ~HookSourceTest() override {
        if (source)
            blockOn(executor(), source->stop());
        if (engine)
            blockOn(executor(), engine->stop());
    }

    asio::any_io_executor executor() { return pool.get_executor(); }

    // The engine with the given countdown and its clock running, and the source listening.
    void startWithCountdown(double seconds) {
        engine = ApprovalEngine::create(
            executor(), {.countdown = seconds, .confirmWindow = 6, .maxAttempts = 3, .leaseGrace = 3},
            testing::borrowedFacilities(clock, ids));
        activity = blockOn(executor(), engine->finished());
        blockOn(executor(), engine->start(250ms));
        source = std::make_unique<HookSource>(
            executor(), engine, socket,
            [](const HookRequest& request, const HookPeer&) -> asio::awaitable<HookDecision> {
                co_return request.cursorEvent ? HookDecision::allow : HookDecision::noDecision;
            },
            [this]() -> asio::awaitable<bool> { co_return claudeAnswering.load(); });
        blockOn(executor(), source->start());
    }

    EngineSnapshot snapshot() { return blockOn(executor(), engine->snapshot()); }
    std::optional<ActivityEntry> nextEntry() { return blockOn(executor(), activity.next()); }

    // Waits until the engine shows a live prompt.
    std::optional<AgentPrompt> livePrompt() {
        std::optional<AgentPrompt> live;
        testing::eventually(
            [&] {
                const EngineSnapshot current = snapshot();
                if (!current.prompts.empty())
                    live = current.prompts.front().prompt;
                return live.has_value();
            },
            5ms);
        return live;
    }

    // The decision frame the server sends for the request. A client that the server turns away
    // before acknowledging its request connects again.
    std::string answerOf(const HookRequest& request) {
        for (const auto limit = testing::hangDeadline(); SteadyClock::now() < limit;) {
            std::optional<RawClient> client;
            std::string ack;
            try {
                client.emplace(socket);
                if (!client->send(request))
                    continue;
                ack = client->receive();
            } catch (const WireError&) {
                // Turned away, or the backlog stayed full: again.
                continue;
            }
            if (ack != testing::ackText(request.id))
                return "an acknowledgement of something else: " + ack;
            try {
                return client->receive();
            } catch (const WireError& error) {
                return error.what();
            }
        }
        return "no place before the wait against a hang ended";
    }

    asio::thread_pool pool{4};
    platform::SystemClock clock;
    platform::RandomIdSource ids;
    TemporaryDirectory home;
    std::filesystem::path socket = home / "data" / "Corvane" / "run" / "hook-v2.sock";
    std::atomic<bool> claudeAnswering{true};
    std::shared_ptr<ApprovalEngine> engine;
    AsyncStream<ActivityEntry> activity;
    std::unique_ptr<HookSource> source;
};

TEST_F(HookSourceTest, RequestsThatNeverReachTheEngineAreAnsweredAtOnce) {
    startWithCountdown(longCountdown);
    EXPECT_EQ(snapshot().sources.at(SourceID::hooks).status,
              SourceStatus(sourceStatus::Ready{"Listening for agent permission requests"}));
    HookRequest cursor = requestOf(Agent::cursor, "beforeShellExecution");
    cursor.cursorEvent = CursorHookEvent("beforeShellExecution");
    const struct {
        std::string name;
        bool claudeAnswering;
        HookRequest request;
        HookDecision decision;
    } cases[] = {
        {"selfTestWhileClaudeIsNotAnswered", false, requestOf(Agent::claudeCode, "CorvaneSelfTest"),
         HookDecision::allow},
        {"selfTestOfAnyAgent", true, requestOf(Agent::codex, "CorvaneSelfTest"), HookDecision::allow},
        {"claudeNotAnswered", false, requestOf(Agent::claudeCode, "PermissionRequest"),
         HookDecision::noDecision},
        {"anotherClaudeEvent", true, requestOf(Agent::claudeCode, "PostToolUse"), HookDecision::noDecision},
        {"codex", true, requestOf(Agent::codex, "PermissionRequest"), HookDecision::noDecision},
        {"cursorGetsTheCursorDecision", true, cursor, HookDecision::allow},
    };
    for (const auto& c : cases) {
        claudeAnswering = c.claudeAnswering;
        // Answered (a client that gives up has no decision), and with no countdown: the engine
        // holds no prompt for it, and records none below.
        EXPECT_EQ(HookClient::request(c.request, socket, testing::patientAcknowledgement()), c.decision)
            << c.name;
        EXPECT_TRUE(snapshot().prompts.empty()) << c.name;
    }
    // None of them was recorded, as a countdown's approval would be: the stream ends once the
    // engine stops.
    blockOn(executor(), source->stop());
    blockOn(executor(), engine->stop());
    EXPECT_FALSE(nextEntry());
    source.reset();
    engine.reset();
}

TEST_F(HookSourceTest, AClientThatHangsUpEndsItsPromptAsAnsweredElsewhere) {
    startWithCountdown(longCountdown);
    const HookRequest request = claudeRequest(fixture("permission-request-bash.json"));
    RawClient client(socket);
    ASSERT_TRUE(client.send(request));
    EXPECT_EQ(client.receive(), testing::ackText(request.id));
    ASSERT_TRUE(livePrompt());

    client.close();
    const auto entry = nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, ActivityEntry::Outcome(outcome::AnsweredElsewhere{}));
    EXPECT_TRUE(snapshot().prompts.empty());
}

TEST_F(HookSourceTest, StoppingAnswersWaitingRequestsAtOnceAndAStartListensAgain) {
    startWithCountdown(longCountdown);
    blockOn(executor(), source->start()); // a second start keeps the one server
    auto waiting = std::async(std::launch::async, [&] {
        return HookClient::request(claudeRequest(fixture("permission-request-bash.json")), socket,
                                   testing::patientAcknowledgement());
    });
    ASSERT_TRUE(livePrompt());

    // Answered by the stop, not at the countdown's end: with no approval, and recorded as left to
    // the user for the source's end.
    blockOn(executor(), source->stop());
    ASSERT_EQ(waiting.wait_for(hangLimit()), std::future_status::ready);
    EXPECT_NE(waiting.get(), HookDecision::allow);
    const auto entry = nextEntry();
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->outcome, ActivityEntry::Outcome(outcome::LeftForYou{"Source turned off"}));
    EXPECT_EQ(snapshot().sources.at(SourceID::hooks).status, SourceStatus(sourceStatus::Off{}));
    EXPECT_FALSE(blockOn(executor(), source->isListening()));

    blockOn(executor(), source->start());
    EXPECT_TRUE(blockOn(executor(), source->isListening()));
    const SourceHealth health = snapshot().sources.at(SourceID::hooks);
    EXPECT_EQ(health.status, SourceStatus(sourceStatus::Ready{"Listening for agent permission requests"}));
    EXPECT_TRUE(health.heartbeat);
    EXPECT_EQ(HookClient::request(requestOf(Agent::claudeCode, "CorvaneSelfTest"), socket,
                                  testing::patientAcknowledgement()),
              HookDecision::allow);
}

TEST_F(HookSourceTest, AStartWhileAnotherServerHoldsTheSocketShowsTheProblem) {
    testing::FakeOwner owner;
    HookServer other(executor(), socket, owner.decider(), owner.withdrawer());
    other.start();
    startWithCountdown(longCountdown);
    EXPECT_FALSE(blockOn(executor(), source->isListening()));
    EXPECT_EQ(snapshot().sources.at(SourceID::hooks),
              (SourceHealth{sourceStatus::Degraded{
                                "Could not listen for hooks — another copy of Corvane may be running"},
                            std::nullopt}));
    blockOn(executor(), other.stopAndWait());
}

// Many agents' hooks at once. The server serves 16 requests at a time and turns the others away
// before acknowledging them, so those clients connect again; every request is answered, and the
// engine records each exactly once.
TEST_F(HookSourceTest, TwoHundredConcurrentRequestsAreEachAnsweredAndRecordedOnce) {
    startWithCountdown(longCountdown);
    constexpr int count = 200;
    std::vector<HookRequest> requests;
    std::set<std::string> labels;
    for (int i = 0; i < count; ++i) {
        // A question is decided at once: it is left for the user.
        HookRequest request = requestOf(Agent::claudeCode, "PermissionRequest");
        request.payload.toolName = "AskUserQuestion";
        request.payload.cwd = "/work/request-" + std::to_string(i);
        labels.insert(HookPromptMapper::prompt(request).label);
        requests.push_back(std::move(request));
    }
    std::vector<std::string> answers(count);
    {
        std::vector<std::jthread> clients;
        for (int i = 0; i < count; ++i)
            clients.emplace_back([&, i] { answers[i] = answerOf(requests[i]); });
    }
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(answers[i],
                  json::encodeText(HookFrame(hookframe::Decision{requests[i].id, HookDecision::noDecision})))
            << i;
    }

    std::multiset<std::string> recorded;
    for (int i = 0; i < count; ++i) {
        const auto entry = nextEntry();
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->outcome,
                  ActivityEntry::Outcome(outcome::LeftForYou{"The agent asked you a question"}));
        recorded.insert(entry->label);
    }
    EXPECT_EQ(std::set<std::string>(recorded.begin(), recorded.end()), labels);
    EXPECT_EQ(recorded.size(), labels.size());
    // Nothing else was recorded: the stream ends once the engine stops.
    blockOn(executor(), source->stop());
    blockOn(executor(), engine->stop());
    EXPECT_FALSE(nextEntry());
    source.reset();
    engine.reset();
}

// The road of one Claude Code permission request, from the hook tool's request to the allow
// answer it prints and the activity entry, with a two-second countdown.
TEST_F(HookSourceTest, RoundTripOfClaudeCodePermissionRequests) {
    startWithCountdown(2);
    const auto start = SteadyClock::now();
    auto bash = std::async(std::launch::async, [&] {
        return runClaudeHook(fixture("permission-request-bash.json"), home.path());
    });

    const auto counting = livePrompt();
    ASSERT_TRUE(counting);
    ASSERT_TRUE(counting->id.rawValue.starts_with("hook|"));
    const auto requestID = Uuid::parse(counting->id.rawValue.substr(5));
    ASSERT_TRUE(requestID);
    EXPECT_EQ(counting->id.rawValue, "hook|" + requestID->text());
    EXPECT_EQ(counting->label, "Terminal · proj");

    // The hook tool is a real process: it is waited for as long as only a hang takes.
    ASSERT_EQ(bash.wait_for(hangLimit()), std::future_status::ready);
    EXPECT_EQ(
        bash.get(),
        R"({"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}})"
        "\n");
    EXPECT_GE(SteadyClock::now() - start, 1900ms);
    const auto approved = nextEntry();
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->outcome, ActivityEntry::Outcome(outcome::Approved{}));
    EXPECT_EQ(approved->summary, "Bash: npm test -- --watch=false");
    EXPECT_EQ(approved->agent, Agent::claudeCode);
    EXPECT_EQ(approved->label, "Terminal · proj");
}

// A question from the hook tool is left to the user at once: the tool prints nothing, and the
// entry says why, where a countdown would have ended in an approval.
TEST_F(HookSourceTest, AClaudeCodeQuestionIsLeftToTheUserWithoutACountdown) {
    startWithCountdown(longCountdown);
    EXPECT_EQ(runClaudeHook(fixture("permission-request-ask-user-question.json"), home.path()), "");
    const auto question = nextEntry();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->outcome,
              ActivityEntry::Outcome(outcome::LeftForYou{"The agent asked you a question"}));
}

// The source goes while its start or its stop waits for the engine, whose strand the test holds:
// the operation ends into the source's state, which it still holds, and no server is left
// listening on the socket.
TEST_F(HookSourceTest, DestroyingTheSourceInTheMiddleOfAStartOrAStopLeavesNoServerListening) {
    startWithCountdown(60);
    const struct {
        const char* name;
        bool listeningBefore;
        asio::awaitable<void> (HookSource::*operation)();
    } cases[] = {{"stop", true, &HookSource::stop}, {"start", false, &HookSource::start}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case stops the source the fixture started; the next one makes a new source.
        if (!source) {
            source = std::make_unique<HookSource>(
                executor(), engine, socket,
                [](const HookRequest&, const HookPeer&) -> asio::awaitable<HookDecision> {
                    co_return HookDecision::noDecision;
                },
                []() -> asio::awaitable<bool> { co_return true; });
        }
        if (c.listeningBefore)
            blockOn(executor(), source->start());
        ASSERT_EQ(blockOn(executor(), source->isListening()), c.listeningBefore);

        std::promise<void> release;
        std::promise<void> holding;
        asio::post(engine->strand(), [&holding, released = release.get_future()] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();
        std::future<void> pending = testing::launch(executor(), (*source.*c.operation)());
        source.reset();
        release.set_value();

        ASSERT_EQ(pending.wait_for(testing::hangLimit()), std::future_status::ready);
        EXPECT_NO_THROW(pending.get());
        EXPECT_TRUE(testing::eventually([&] {
            try {
                RawClient client(socket);
                return false;
            } catch (const WireError&) {
                return true;
            }
        })) << "nothing listens on the socket";
    }
}

} // namespace
} // namespace corvane::hookSourceTests
