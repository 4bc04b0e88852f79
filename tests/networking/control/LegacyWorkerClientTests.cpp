/*
 * Checks how a stop request to an old worker is addressed, sent and waited for, using a transport
 * that sends nothing. The fake records each request and answers according to its mode: inside the
 * send call, not at all, or from several threads near the limit. Elapsed time shows what ended the
 * wait, and a shared counter shows how often the connection was invalidated.
 */
#include "domain/core/Refusal.hpp"
#include "networking/control/LegacyWorkerClient.hpp"
#include "networking/control/WorkerIdentity.hpp"
#include "tests/support/Patience.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane::legacyWorkerClientTests {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A transport to an old worker that answers at once, never, or many times at the moment the
// client's time limit runs out.
class FakeTransport final : public platform::LegacyWorkerTransport {
public:
    enum class Worker { answersAtOnce, silent, answersRepeatedlyAtTheLimit };

    FakeTransport(std::optional<std::string> team, Worker worker, std::chrono::milliseconds limit = 0ms)
        : team_(std::move(team))
        , worker_(worker)
        , limit_(limit) {}
    // Answers may still be sleeping or running when the request has returned. Joining them here is
    // required, because destroying a joinable thread terminates the program.
    ~FakeTransport() override {
        for (auto& answer : answers_)
            answer.join();
    }

    struct Request {
        std::string service;
        std::string requirement;
        std::string body;
    };

    std::optional<std::string> ownTeamIdentifier() const override { return team_; }

    std::unique_ptr<Connection> send(std::string_view service, const std::string& requirement,
                                     const std::string& body, Finished finished) override {
        requests.push_back({std::string(service), requirement, body});
        // The answer comes before the caller has received its connection, so the client must
        // accept a reply while it is still inside this call.
        if (worker_ == Worker::answersAtOnce)
            finished();
        if (worker_ == Worker::answersRepeatedlyAtTheLimit) {
            for (int i = 0; i < 4; ++i) {
                // Each thread takes its own copies of the callback and the limit, since it runs on
                // after this call has returned. With a limit of 100 ms, all four wake about 100 ms
                // after the send, close to the moment the client stops waiting.
                answers_.emplace_back([finished, limit = limit_] {
                    std::this_thread::sleep_for(limit);
                    finished();
                });
            }
        }
        return std::make_unique<FakeConnection>(invalidated);
    }

    std::vector<Request> requests;
    // Counted here rather than in the connection, so that the tests can read it after the client
    // has destroyed the connection. Connections refer to this counter and must not outlive the
    // transport.
    std::atomic<int> invalidated = 0;

private:
    class FakeConnection final : public Connection {
    public:
        explicit FakeConnection(std::atomic<int>& count)
            : count_(count) {}
        void invalidate() noexcept override { ++count_; }

    private:
        std::atomic<int>& count_;
    };

    std::optional<std::string> team_;
    Worker worker_;
    std::chrono::milliseconds limit_;
    std::vector<std::thread> answers_;
};

TEST(WorkerIdentityTest, TheRequirementNamesTheIdentifierAndTheProgramsOwnTeam) {
    EXPECT_EQ(
        WorkerIdentity::requirement(WorkerIdentity::applicationIdentifier, "AB12CD34EF"),
        R"(anchor apple generic and identifier "com.mirelund.corvane" and certificate leaf[subject.OU] = "AB12CD34EF")");
    try {
        // Without a team the requirement could not tie the certificate to one signer, so a refusal
        // is expected instead of a weaker text.
        WorkerIdentity::requirement(WorkerIdentity::applicationIdentifier, std::nullopt);
        ADD_FAILURE() << "a requirement without a team";
    } catch (const Refusal& failure) {
        EXPECT_STREQ(failure.what(), "Control commands require a Developer ID-signed app");
    }
}

TEST(LegacyWorkerClientTest, OnLinuxThereIsNoOldWorkerToWaitFor) {
    // Not even the wait for a reply.
    const auto start = Clock::now();
    LegacyWorkerClient::requestStop();
    EXPECT_LT(secondsSince(start), std::chrono::duration<double>(LegacyWorkerClient::replyLimit).count());
}

TEST(LegacyWorkerClientTest, SendsTheStopCommandOnlyToAWorkerOfTheProgramsOwnTeam) {
    // The answer ends the wait, long before the limit.
    FakeTransport transport("AB12CD34EF", FakeTransport::Worker::answersAtOnce);
    const auto start = Clock::now();
    // The generous limit makes the time check below meaningful: returning sooner means that the
    // reply, not the timeout, ended the wait.
    LegacyWorkerClient::requestStop(transport, testing::hangLimit());
    EXPECT_LT(secondsSince(start), std::chrono::duration<double>(testing::hangLimit()).count());
    ASSERT_EQ(transport.requests.size(), 1u);
    EXPECT_EQ(transport.requests[0].service, "com.mirelund.corvane.worker");
    EXPECT_EQ(
        transport.requests[0].requirement,
        R"(anchor apple generic and identifier "com.mirelund.corvane.worker" and certificate leaf[subject.OU] = "AB12CD34EF")");
    EXPECT_EQ(transport.requests[0].body, R"({"stop":{}})");
    // A request that was answered still has its connection invalidated, exactly once.
    EXPECT_EQ(transport.invalidated, 1);

    // A program without a team cannot tell a genuine worker from another and sends nothing.
    FakeTransport teamless(std::nullopt, FakeTransport::Worker::answersAtOnce);
    LegacyWorkerClient::requestStop(teamless, 5s);
    EXPECT_TRUE(teamless.requests.empty());
}

TEST(LegacyWorkerClientTest, ASilentWorkerIsGivenUpAfterTheLimit) {
    EXPECT_EQ(LegacyWorkerClient::replyLimit, 2s);
    FakeTransport transport("AB12CD34EF", FakeTransport::Worker::silent);
    const auto start = Clock::now();
    // The limit passed differs from the default so that the two can be told apart: the elapsed
    // time must be at least 0.2 s and below 2 s.
    LegacyWorkerClient::requestStop(transport, 200ms);
    // At the limit given, not at the longer one of every call.
    EXPECT_GE(secondsSince(start), 0.2);
    EXPECT_LT(secondsSince(start), std::chrono::duration<double>(LegacyWorkerClient::replyLimit).count());
    EXPECT_EQ(transport.invalidated, 1);
}

TEST(LegacyWorkerClientTest, RepliesRacingTheLimitWakeTheCallerOnce) {
    FakeTransport transport("AB12CD34EF", FakeTransport::Worker::answersRepeatedlyAtTheLimit, 100ms);
    LegacyWorkerClient::requestStop(transport, 100ms);
    // Four replies and the timeout compete to end one wait, yet the connection is invalidated a
    // single time. The transport then joins the late replies as it goes out of scope, so their
    // callbacks must still be callable after the request has returned.
    EXPECT_EQ(transport.invalidated, 1);
}

} // namespace
} // namespace corvane::legacyWorkerClientTests
