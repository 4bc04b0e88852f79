/*
 * Drives a hook server over a real local socket in a temporary folder and checks what a client
 * reads back, what the owner behind the server is told and what is left on disk. A request goes
 * from a raw client or the hook client through the server to a fake owner, and the owner's answer
 * returns as a decision frame after an acknowledgement. The fixture's server is built unstarted,
 * so a test sets how the owner answers and then starts it. Tests that need a request to stay
 * pending clear that answer, then end the wait by a release, a hang-up, a deadline or a stop.
 * Server work runs on pool threads while the test body blocks on its own, so what the owner
 * records is usually awaited before it is checked.
 */
#include "domain/core/Uuid.hpp"
#include "domain/hook/HookFrame.hpp"
#include "domain/hook/HookPeer.hpp"
#include "domain/hook/HookReceipt.hpp"
#include "domain/hook/HookRequest.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/Json.hpp"
#include "networking/hook/HookClient.hpp"
#include "networking/hook/HookServer.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "tests/networking/WireFailure.hpp"
#include "tests/networking/hook/HookTestSupport.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace corvane::hookServerTests {
namespace {

using namespace corvane::testing;

class HookServerTest : public ::testing::Test {
protected:
    // Held decisions are released before the stop: a stubborn one ignores cancellation, so
    // stopping first would last until the drain bound ran out.
    ~HookServerTest() override {
        // Nothing may still call the owner once the test is over.
        owner.releaseAll();
        // An exception leaving a destructor would terminate the whole test program, so a failed
        // wait is dropped here. Tests that check stopping call stopAndWait in their own body.
        try {
            stopAndWait(*server);
        } catch (const WireError&) {
        }
    }

    // Watches deliveries but passes no handler for unserved requests, the reverse of
    // startFollowing. The result still has to be started.
    std::unique_ptr<HookServer> makeServer(ServerTimeouts timeouts = {}) {
        return std::make_unique<HookServer>(pool.get_executor(), socketPath, owner.decider(),
                                            owner.withdrawer(), timeouts, nullptr, owner.deliveryWatcher());
    }

    // The fixture's first server is replaced without ever having been started; it is there so that
    // tests can build others beside it and the destructor has one to stop.
    void start(ServerTimeouts timeouts = {}) {
        server = makeServer(timeouts);
        server->start();
    }

    // Starts a server that holds every request and hands those it turned away and never served
    // to `unserved`.
    void startFollowing(HookServer::Unserved unserved) {
        // No delivery watcher is passed, so owner.deliveries stays empty for a server started this
        // way.
        server = std::make_unique<HookServer>(pool.get_executor(), socketPath, owner.decider(),
                                              owner.withdrawer(), ServerTimeouts{}, std::move(unserved));
        // Cleared before the start, so that no request can be decided at once with the answer the
        // owner has by default.
        owner.setAnswer(std::nullopt);
        server->start();
    }

    // Blocks the calling thread until the stop has finished, and lets its WireError through, which
    // the drain timeout test relies on.
    void stopAndWait(HookServer& stopping) { blockOn(pool.get_executor(), stopping.stopAndWait()); }

    // Sends as many requests as the server serves at once, each acknowledged and left pending.
    void takeEveryPlace(std::vector<HookRequest>& requests,
                        std::vector<std::unique_ptr<RawClient>>& clients) {
        // The owner must have no answer set, or requests would finish and give their places back.
        // The clients go to the caller for the same reason: closing one withdraws its request. A
        // failed assertion here only leaves this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        for (int i = 0; i < HookServer::maximumInFlight; ++i) {
            requests.push_back(hookRequest());
            clients.push_back(std::make_unique<RawClient>(socketPath));
            ASSERT_TRUE(clients.back()->send(requests.back()));
            ASSERT_EQ(clients.back()->receive(), ackText(requests.back().id));
        }
    }

    // The test that stalls the server blocks exactly two threads; with a larger pool the server
    // would keep running there.
    boost::asio::thread_pool pool{2};
    TemporaryDirectory home;
    std::filesystem::path runFolder = home / "run";
    std::filesystem::path socketPath = runFolder / "hook-v2.sock";
    FakeOwner owner;
    // Declared last because makeServer reads the pool, the socket path and the owner, which must
    // be constructed by then. Members are destroyed in reverse, so the server also goes before the
    // owner and pool it refers to.
    std::unique_ptr<HookServer> server = makeServer();
};

// Looks at the path itself and not at a link's target. The mask drops the file type, so a socket
// with st_mode 0140600 gives 0600. A path that can't be examined gives 0, which fails a comparison
// with 0600 or 0700.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
}

TEST_F(HookServerTest, AcknowledgesARequestThenSendsTheDecision) {
    start();
    // The fixture only names the run folder, so the folder and its mode both come from the
    // server's start.
    EXPECT_EQ(modeOf(runFolder), 0700u);
    EXPECT_EQ(modeOf(socketPath), 0600u);
    EXPECT_TRUE(std::filesystem::exists(runFolder / "hook-v2.lock"));

    const HookRequest request = hookRequest();
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(request));
    // The frames are spelled out as text here, so a change in the encoding shows up, which a
    // comparison with ackText would hide.
    EXPECT_EQ(client.receive(), R"({"ack":{"_0":")" + request.id.text() + R"("}})");
    EXPECT_EQ(client.receive(), R"({"decision":{"_0":")" + request.id.text() + R"(","_1":"allow"}})");

    EXPECT_EQ(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()),
              HookDecision::allow);
    // The owner reads its answer anew for each decision, so this takes effect on the running
    // server.
    owner.setAnswer(HookDecision::noDecision);
    EXPECT_EQ(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()),
              HookDecision::noDecision);
}

// Once its answer is sent, the owner is told what became of it. A hook that sends receipts is
// waited for after an allow: what it says is what the owner is told, its going without a word
// tells nothing, and its silence past a moment after the deadline is an answer missed. An older
// hook's allow, and any other answer, are told as sent without a word at once, while the hook
// still holds the connection. An answer that came only after its request was withdrawn was never
// sent.
TEST_F(HookServerTest, TellsItsOwnerWhatBecameOfEachAnswer) {
    using Delivery = HookServer::Delivery;
    start();
    // What the hook does once it has read the decision.
    enum class Then { sayDelivered, sayMissed, sayDeliveredOfAnother, close, waitForTheEnd };
    // A deadline of 118 seconds is the longest the server accepts and keeps expiry out of the
    // case, while 0.3 brings it on quickly. The silent hook with 0.3 is therefore told as missed
    // soon after that time, whereas the older hook, equally silent, is told as unconfirmed without
    // any wait for a receipt.
    const struct {
        const char* name;
        bool sendsReceipt;
        HookDecision answer;
        double deadline;
        Then then;
        Delivery told;
    } cases[] = {
        {"delivered", true, HookDecision::allow, 118, Then::sayDelivered, Delivery::delivered},
        {"missed", true, HookDecision::allow, 118, Then::sayMissed, Delivery::missed},
        {"a receipt of another request", true, HookDecision::allow, 118, Then::sayDeliveredOfAnother,
         Delivery::unconfirmed},
        {"gone without a word", true, HookDecision::allow, 118, Then::close, Delivery::unconfirmed},
        {"silent past its deadline", true, HookDecision::allow, 0.3, Then::waitForTheEnd, Delivery::missed},
        {"an older hook", false, HookDecision::allow, 118, Then::waitForTheEnd, Delivery::unconfirmed},
        {"no decision", true, HookDecision::noDecision, 118, Then::waitForTheEnd, Delivery::unconfirmed},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        owner.setAnswer(each.answer);
        HookRequest request = hookRequest(each.deadline);
        if (each.sendsReceipt)
            request.sendsReceipt = true;
        RawClient client(socketPath);
        ASSERT_TRUE(client.send(request));
        // Both frames are read before the hook acts, so a close below comes after the decision was
        // sent and does not withdraw a pending request.
        ASSERT_EQ(client.receive(), ackText(request.id));
        ASSERT_EQ(client.receive(),
                  json::encodeText(HookFrame(hookframe::Decision{request.id, each.answer})));
        switch (each.then) {
        case Then::sayDelivered:
            client.send(json::encodeText(HookReceipt(hookreceipt::Delivered{request.id})));
            break;
        case Then::sayMissed:
            client.send(json::encodeText(HookReceipt(hookreceipt::Missed{request.id})));
            break;
        case Then::sayDeliveredOfAnother:
            // A new request brings a random id of its own, so this receipt is well formed but
            // names something other than the request just answered.
            client.send(json::encodeText(HookReceipt(hookreceipt::Delivered{hookRequest().id})));
            break;
        case Then::close:
            client.close();
            break;
        case Then::waitForTheEnd:
            // The client lives until the end of the iteration, so the owner has to be told while
            // the connection is still open.
            break;
        }
        ASSERT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.deliveries.contains(request.id); }));
        EXPECT_EQ(owner.deliveries.at(request.id), each.told);
    }

    // The owner answers only after the client has gone and the request was withdrawn.
    owner.setAnswer(std::nullopt);
    // An ordinary held decision can be ended by cancellation when the client hangs up; a stubborn
    // one lasts until the release below supplies its late allow.
    owner.setStubborn();
    const HookRequest withdrawn = hookRequest();
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(withdrawn));
    ASSERT_EQ(client.receive(), ackText(withdrawn.id));
    client.close();
    // Awaiting the withdrawal fixes the order. A release before it could still count as an answer
    // given in time.
    ASSERT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.withdrawn.contains(withdrawn.id); }));
    owner.release(withdrawn.id, HookDecision::allow);
    ASSERT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.deliveries.contains(withdrawn.id); }));
    EXPECT_EQ(owner.deliveries.at(withdrawn.id), Delivery::unsent);
}

TEST_F(HookServerTest, ClosesUnacceptableRequestsWithoutAnAck) {
    start();
    struct Case {
        const char* name;
        std::string body;
    };
    auto withVersion = hookRequest();
    withVersion.version = 1;
    // Each body breaks one thing: the version, the range of the deadline, the shape of the object,
    // or the JSON itself. The deadline 118.5 is just past the limit, whose exact value is accepted
    // further down.
    std::vector<Case> cases{
        {"version 1", json::encodeText(withVersion)},
        {"deadline 0", json::encodeText(hookRequest(0))},
        {"negative deadline", json::encodeText(hookRequest(-1))},
        {"deadline 118.5", json::encodeText(hookRequest(118.5))},
        {"not a request", R"({"version":2})"},
        {"not JSON", "ack"},
    };
    for (const auto& c : cases) {
        RawClient client(socketPath);
        // Whether the send succeeds is left unchecked; what matters is that the connection ends
        // without a frame.
        client.send(c.body);
        EXPECT_EQ(client.failureToReceive(), WireError::unavailable) << c.name;
    }
    EXPECT_EQ(owner.decideCalls, 0u);

    // The limit is inclusive: 118 is acknowledged, while 118.5 was turned away above.
    const HookRequest longest = hookRequest(118);
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(longest));
    EXPECT_EQ(client.receive(), ackText(longest.id));
}

TEST_F(HookServerTest, ServesAtMostSixteenRequestsAtOnce) {
    owner.setAnswer(std::nullopt);
    start();
    std::vector<HookRequest> requests;
    std::vector<std::unique_ptr<RawClient>> clients;
    ASSERT_NO_FATAL_FAILURE(takeEveryPlace(requests, clients));
    // An acknowledgement does not tell how far the decider has got, so the owner's own count is
    // awaited as well.
    ASSERT_TRUE(owner.awaitState([](const FakeOwner& o) { return o.pending == 16; }));

    RawClient seventeenth(socketPath);
    // The server may close this connection without reading it, so the result of the send is
    // ignored.
    seventeenth.send(hookRequest());
    EXPECT_EQ(seventeenth.failureToReceive(), WireError::unavailable);

    owner.release(requests.front().id, HookDecision::allow);
    EXPECT_EQ(clients.front()->receive(),
              json::encodeText(HookFrame(hookframe::Decision{requests.front().id, HookDecision::allow})));
    // The freed place is given back once the finished connection is closed.
    const HookRequest next = hookRequest();
    // Tries the same request on a new connection each time, for up to 3 seconds. No failure to
    // receive means that a frame arrived, here the acknowledgement, since the owner still holds
    // its answers.
    bool served = false;
    for (const auto start = SteadyClock::now(); !served && secondsSince(start) < 3;) {
        RawClient client(socketPath);
        served = client.send(next) && client.failureToReceive() == std::nullopt;
    }
    EXPECT_TRUE(served);
}

// A request that finds all sixteen places taken is turned away unread: the hook client sends it
// again until a place is free, within its deadline; one whose deadline passes first gets no
// decision, and the server hands it to its owner as not handled, once.
TEST_F(HookServerTest, ARequestTurnedAwayIsSentAgainUntilAPlaceIsFreeOrItsDeadlinePasses) {
    // The handler runs on a pool thread while the test thread reads the list, so both take this
    // mutex.
    std::mutex mutex;
    std::vector<Uuid> unserved;
    startFollowing([&](const HookRequest& request, const HookPeer&, HookServer::Unhandled why) {
        const std::lock_guard guard(mutex);
        EXPECT_EQ(why, HookServer::Unhandled::noPlace);
        unserved.push_back(request.id);
    });
    std::vector<HookRequest> requests;
    std::vector<std::unique_ptr<RawClient>> clients;
    ASSERT_NO_FATAL_FAILURE(takeEveryPlace(requests, clients));

    // Given up at the request's deadline, not at the longer wait for the acknowledgement.
    const double wait = testing::patientAcknowledgement();
    const HookRequest hurried = hookRequest(0.6);
    // The hurried request may take about 0.6 seconds, its deadline; reaching the full
    // acknowledgement wait would mean the client had ignored that deadline.
    const auto start = SteadyClock::now();
    EXPECT_EQ(HookClient::request(hurried, socketPath, wait), std::nullopt);
    EXPECT_LT(secondsSince(start), wait);

    const HookRequest patient = hookRequest(118);
    // The client's request call blocks, so it runs on a thread of its own while this one frees a
    // place.
    auto waiting =
        std::async(std::launch::async, [&] { return HookClient::request(patient, socketPath, wait); });
    EXPECT_EQ(waiting.wait_for(500ms), std::future_status::timeout) << "no place is free yet";
    owner.release(requests.front().id, HookDecision::allow);
    // Sixteen held requests plus the patient one make 17 decisions. Attempts that were turned away
    // never reach the decider, so they don't raise the count, and reaching it shows that the
    // patient request has got a place.
    ASSERT_TRUE(owner.awaitState(
        [](const FakeOwner& o) { return o.decideCalls == HookServer::maximumInFlight + 1; }));
    owner.release(patient.id, HookDecision::allow);
    EXPECT_EQ(waiting.get(), HookDecision::allow);

    // The hurried request was never brought back: a moment after its deadline it is not handled.
    testing::eventually([&] {
        const std::lock_guard guard(mutex);
        return !unserved.empty();
    });
    const std::lock_guard guard(mutex);
    // Comparing the whole list also catches a second report of the hurried request, or a report of
    // the patient one, which was served in the end.
    EXPECT_EQ(unserved, std::vector<Uuid>{hurried.id});
}

// A request larger than the socket's buffer that finds every place taken is still looked at whole
// and, never brought back, handed over as not handled; what is kept of it is bounded.
TEST_F(HookServerTest, ALargeRequestTurnedAwayIsHandedOverWithItsTextsCut) {
    std::mutex mutex;
    std::vector<HookRequest> unserved;
    startFollowing([&](const HookRequest& request, const HookPeer&, HookServer::Unhandled why) {
        const std::lock_guard guard(mutex);
        EXPECT_EQ(why, HookServer::Unhandled::noPlace);
        unserved.push_back(request);
    });
    std::vector<HookRequest> requests;
    std::vector<std::unique_ptr<RawClient>> clients;
    ASSERT_NO_FATAL_FAILURE(takeEveryPlace(requests, clients));

    // The command holds 600 * 1024 = 614,400 characters. With every place taken and a deadline of
    // 0.6 seconds, the client gives up before any place is freed.
    HookRequest large = hookRequest(0.6);
    large.payload.toolInput =
        std::map<std::string, JSONValue>{{"command", JSONValue(json::Json(std::string(600 * 1024, 'x')))}};
    EXPECT_EQ(HookClient::request(large, socketPath, 1.5), std::nullopt);
    testing::eventually([&] {
        const std::lock_guard guard(mutex);
        return !unserved.empty();
    });
    const std::lock_guard guard(mutex);
    ASSERT_EQ(unserved.size(), 1u);
    EXPECT_EQ(unserved[0].id, large.id);
    // Of the 614,400 characters the first 4,096 are kept, and the id survives the cut, so the
    // owner can still tell which request it was.
    EXPECT_EQ(unserved[0].payload.toolInput->at("command").json(), json::Json(std::string(4096, 'x')));
}

// A request the server reads only after its hook has gone, as when the server's process was
// stopped while the hook waited for the acknowledgement, is handed over as not handled, and never
// decided.
TEST_F(HookServerTest, ARequestReadAfterItsHookHasGoneIsHandedOverAndNotDecided) {
    std::mutex mutex;
    std::vector<std::pair<Uuid, HookServer::Unhandled>> unserved;
    startFollowing([&](const HookRequest& request, const HookPeer& peer, HookServer::Unhandled why) {
        const std::lock_guard guard(mutex);
        // The client lives in this test process, so its id is the expected one; the server must
        // still know it although the connection was closed before the read.
        EXPECT_EQ(peer.processID, ::getpid());
        unserved.emplace_back(request.id, why);
    });
    // The server does not run while the hook connects, sends its request and gives up.
    std::promise<void> resume;
    const std::shared_future<void> resumed = resume.get_future().share();
    std::vector<std::future<void>> stalled;
    // One task for each pool thread: it reports that it is running and then blocks, which leaves
    // no thread for the server.
    for (int thread = 0; thread < 2; ++thread) {
        std::promise<void> running;
        stalled.push_back(running.get_future());
        boost::asio::post(pool, [resumed, running = std::move(running)]() mutable {
            running.set_value();
            resumed.wait();
        });
    }
    // Until both tasks are known to run, a free thread could still accept the client and read its
    // request in time.
    for (auto& each : stalled)
        each.wait();
    const HookRequest request = hookRequest();
    {
        // Connecting and sending work without the server's threads, because the kernel queues the
        // connection and buffers the bytes. Leaving the scope closes the client before the server
        // wakes.
        RawClient client(socketPath);
        ASSERT_TRUE(client.send(request));
    }
    resume.set_value();

    testing::eventually([&] {
        const std::lock_guard guard(mutex);
        return !unserved.empty();
    });
    const std::lock_guard guard(mutex);
    EXPECT_EQ(unserved, (std::vector{std::pair{request.id, HookServer::Unhandled::hookGone}}));
    EXPECT_EQ(owner.decideCalls, 0u);
}

TEST_F(HookServerTest, AClientThatHangsUpWithdrawsItsRequest) {
    owner.setAnswer(std::nullopt);
    start();
    const HookRequest request = hookRequest();
    RawClient client(socketPath);
    // Read before the send, so this time plus the deadline comes no later than the moment the
    // server's own deadline for the request could fall.
    const auto sent = SteadyClock::now();
    ASSERT_TRUE(client.send(request));
    ASSERT_EQ(client.receive(), ackText(request.id));
    ASSERT_TRUE(owner.awaitState([](const FakeOwner& o) { return o.pending == 1; }));

    client.close();
    ASSERT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.withdrawn.contains(request.id); }));
    // By the hang-up, not by the request's own deadline, which had not come yet.
    EXPECT_LT(owner.withdrawnAt[request.id], sent + std::chrono::duration_cast<SteadyClock::duration>(
                                                        std::chrono::duration<double>(request.deadline)));
    // Nothing released the decision, so the count falls to zero only because the hang-up ended the
    // decider too.
    EXPECT_TRUE(owner.awaitState([](const FakeOwner& o) { return o.pending == 0; }));
}

TEST_F(HookServerTest, ADecisionLaterThanTheRequestsDeadlineIsNeverSent) {
    owner.setAnswer(std::nullopt);
    start();
    const HookRequest request = hookRequest(0.3);
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(request));
    ASSERT_EQ(client.receive(), ackText(request.id));
    // The clock is read after the acknowledgement, when some of the 0.3 seconds may already have
    // gone; hence the lower bound of 0.25.
    const auto acked = SteadyClock::now();
    EXPECT_EQ(client.failureToReceive(), WireError::unavailable);
    // At the request's deadline: the owner never decides, and nothing else would end the wait.
    EXPECT_GE(secondsSince(acked), 0.25);
    EXPECT_LT(secondsSince(acked), std::chrono::duration<double>(testing::hangLimit()).count());
    EXPECT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.withdrawn.contains(request.id); }));
}

TEST_F(HookServerTest, OneServerPerSocketAndAStaleSocketFileIsReplaced) {
    std::filesystem::create_directory(runFolder);
    // Made private by hand, because the server refuses a run folder that its group can write to.
    std::filesystem::permissions(runFolder, std::filesystem::perms::owner_all);
    {
        // What a crashed server leaves behind: a socket file nobody listens on.
        const platform::FileDescriptor stale = openLocalSocket();
        const auto address = SocketFraming::address(socketPath);
        // Binding creates the socket file, and closing the descriptor at the end of the scope
        // leaves it on disk.
        ASSERT_EQ(::bind(stale.get(), address.data(), address.size()), 0);
    }
    ASSERT_TRUE(std::filesystem::is_socket(socketPath));
    start();
    EXPECT_EQ(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()),
              HookDecision::allow);

    HookServer second(pool.get_executor(), socketPath, owner.decider(), owner.withdrawer());
    EXPECT_EQ(failureOf([&] { second.start(); }), WireError::unavailable);
    // The refused second server must not have taken away the file of the first, which goes on
    // serving below.
    EXPECT_TRUE(std::filesystem::is_socket(socketPath));
    EXPECT_EQ(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()),
              HookDecision::allow);
}

TEST_F(HookServerTest, RefusesARunFolderOthersCouldChange) {
    struct Case {
        const char* name;
        std::function<void()> plant;
        // Giving a folder to another user needs root, so such a case is skipped for anyone else.
        bool needsRoot;
    };
    const std::filesystem::path elsewhere = home / "elsewhere";
    const std::vector<Case> cases{
        {"symbolic link to a private folder",
         [&] {
             std::filesystem::create_directory(elsewhere);
             // The link's target is private, so only the link itself can be the ground for
             // refusal.
             std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
             std::filesystem::create_directory_symlink(elsewhere, runFolder);
         },
         false},
        {"group-writable folder",
         [&] {
             std::filesystem::create_directory(runFolder);
             std::filesystem::permissions(runFolder, std::filesystem::perms(0770));
         },
         false},
        {"folder of another user",
         [&] {
             std::filesystem::create_directory(runFolder);
             // The mode is private as well, which leaves the owner as the one thing wrong with the
             // folder.
             std::filesystem::permissions(runFolder, std::filesystem::perms::owner_all);
             ASSERT_EQ(::chown(runFolder.c_str(), 65534, 65534), 0);
         },
         true},
        {"file", [&] { std::ofstream(runFolder) << "x"; }, false},
    };
    for (const auto& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // Removing a link does not remove its target, so both paths are cleared before the next
        // case is planted.
        std::filesystem::remove_all(runFolder);
        std::filesystem::remove_all(elsewhere);
        c.plant();
        HookServer refused(pool.get_executor(), socketPath, owner.decider(), owner.withdrawer());
        EXPECT_EQ(failureOf([&] { refused.start(); }), WireError::unavailable) << c.name;
        // Shows in the link case that the server did not create its socket through the link; the
        // other cases never make this folder.
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "hook-v2.sock")) << c.name;
    }
}

TEST_F(HookServerTest, ServesASocketWhosePathIsLongerThanASocketAddressHolds) {
    // Over the 107 bytes of a local socket address: the server and the client reach the socket
    // through its folder's descriptor.
    const std::filesystem::path deep = home / std::string(120, 'x') / "run" / "hook-v2.sock";
    ASSERT_GT(deep.native().size(), 107u);
    HookServer deepServer(pool.get_executor(), deep, owner.decider(), owner.withdrawer());
    deepServer.start();
    EXPECT_EQ(modeOf(deep), 0600u);
    EXPECT_TRUE(std::filesystem::exists(deep.parent_path() / "hook-v2.lock"));
    EXPECT_EQ(HookClient::request(hookRequest(), deep, testing::patientAcknowledgement()),
              HookDecision::allow);
    // This server is local to the test, so the fixture's destructor does not stop it.
    stopAndWait(deepServer);
    EXPECT_FALSE(std::filesystem::exists(deep));
}

TEST_F(HookServerTest, StartsOnceAndRemovesItsSocketFileWhenStopped) {
    start();
    EXPECT_EQ(failureOf([&] { server->start(); }), WireError::unavailable);
    stopAndWait(*server);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    // The lock file outlives the stop, unlike the socket file.
    EXPECT_TRUE(std::filesystem::exists(runFolder / "hook-v2.lock"));
    // With nobody listening the hook client returns an empty result instead of throwing.
    EXPECT_FALSE(HookClient::request(hookRequest(), socketPath, testing::patientAcknowledgement()));

    auto stoppedFirst = makeServer();
    // A stop before the start is final: starting is refused afterwards, and waiting for the stop
    // still ends normally.
    stoppedFirst->stop();
    EXPECT_EQ(failureOf([&] { stoppedFirst->start(); }), WireError::unavailable);
    EXPECT_NO_THROW(stopAndWait(*stoppedFirst));
}

TEST_F(HookServerTest, StoppingWithdrawsPendingRequestsAndWaitsForTheirDeciders) {
    owner.setAnswer(std::nullopt);
    start();
    std::vector<std::unique_ptr<RawClient>> clients;
    std::set<Uuid> ids;
    for (int i = 0; i < 3; ++i) {
        const HookRequest request = hookRequest();
        ids.insert(request.id);
        clients.push_back(std::make_unique<RawClient>(socketPath));
        ASSERT_TRUE(clients.back()->send(request));
        ASSERT_EQ(clients.back()->receive(), ackText(request.id));
    }
    ASSERT_TRUE(owner.awaitState([](const FakeOwner& o) { return o.pending == 3; }));
    stopAndWait(*server);
    // Read without awaiting, since stopAndWait must not return before the withdrawals are told and
    // the deciders have ended. These are not stubborn, so cancellation ends them with no release.
    EXPECT_EQ(owner.withdrawn, ids);
    EXPECT_EQ(owner.pending, 0u);
    // The clients see their connections end, not a decision.
    for (auto& client : clients)
        EXPECT_EQ(client->failureToReceive(), WireError::unavailable);
}

TEST_F(HookServerTest, StopAndWaitGivesUpOnADeciderThatNeverReturns) {
    owner.setAnswer(std::nullopt);
    owner.setStubborn();
    // The drain bound, shortened from its 5 s.
    start({.drain = 300ms});
    const HookRequest request = hookRequest();
    RawClient client(socketPath);
    ASSERT_TRUE(client.send(request));
    ASSERT_EQ(client.receive(), ackText(request.id));
    ASSERT_TRUE(owner.awaitState([](const FakeOwner& o) { return o.pending == 1; }));

    const auto stopped = SteadyClock::now();
    // The stubborn decider outlasts the 300 ms drain, so the wait fails with a timeout instead of
    // hanging.
    EXPECT_EQ(failureOf([&] { stopAndWait(*server); }), WireError::timeout);
    EXPECT_GE(secondsSince(stopped), 0.3);
    // A wait of 0 ms demands that the withdrawal was already told during the stop that timed out.
    EXPECT_TRUE(owner.awaitState([&](const FakeOwner& o) { return o.withdrawn.contains(request.id); }, 0ms));

    // Once the decider can finish, a second wait succeeds, so a timeout does not spoil later
    // calls. The late allow is not passed on to the client.
    owner.release(request.id, HookDecision::allow);
    EXPECT_NO_THROW(stopAndWait(*server));
    EXPECT_EQ(client.failureToReceive(), WireError::unavailable);
}

} // namespace
} // namespace corvane::hookServerTests
