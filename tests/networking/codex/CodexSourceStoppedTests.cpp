// The app-server stop check of CodexAppServer against the fake codex run as the daemon of a Codex home:
// a settled conversation, each finding that makes it not settled, and the paging faults.
#include "domain/core/DataFault.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <csignal>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace corvane::codexSourceStoppedTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::answering;

// Checks how CodexAppServer::sourceStopped decides that a turn has come to rest, by scripting the
// app-server's answers and comparing the outcome. A Conversation holds the answers; the fixture
// builds a settled one, a case alters part of it, and check serves it, asks, and reduces the
// outcome to a word. The thread and its newest turn are asked for again after the listings, so a
// change in between counts as doubt. Doubt gives false, while a malformed listing of turns raises
// a DataFault. The shutdown case replaces the fake program with a coroutine, so that it can act in
// the middle of the last request.
const std::string thread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string turn = "0199a1b3-0000-7000-8000-00000000000a";
const std::string earlierTurn = "0199a1b3-0000-7000-8000-000000000009";
constexpr double completedAt = 1757080100;
// The check runs as of the second in which the settled turns completed and the thread was last
// updated, so none of the settled timestamps lies after it.
const Date now = Date::fromUnixSeconds(completedAt);

json settledTurn(const std::string& id) {
    return {
        {"id", id}, {"status", "completed"}, {"startedAt", completedAt - 100}, {"completedAt", completedAt}};
}

// The turn's id stands beside the item, not inside it: one listing covers the whole thread, and
// this is what assigns an item to its turn.
json item(const std::string& turnID, const std::string& id, const std::string& type) {
    return {{"turnId", turnID}, {"item", {{"id", id}, {"type", type}}}};
}

// The answers of a settled conversation, which a case edits before they are served.
struct Conversation {
    // Inside this struct the name hides the conversation id declared above; here it is the object
    // that thread/read returns.
    json thread;
    std::vector<json> reads;     // the "thread" of the second read, when it differs
    std::vector<json> turnPages; // pages of the turns listing
    std::vector<json> itemPages; // pages of the items listing
    // A null cursor marks the last page, so by default there are no terminals and no more to ask
    // for.
    json terminals = {{"data", json::array()}, {"nextCursor", nullptr}};
    json newest; // the page of the last newest-turn request

    // Turns the answers into the fake's scenario. The newest turn and the listing use the same
    // method and are told apart by limit: 1 asks for the newest turn, 100 for a page of the
    // listing.
    json requests() const {
        // With reads empty, this one answer serves both thread/read requests of a check; an entry
        // in reads makes the second answer differ from the first.
        std::vector<json> threads = {json{{"thread", thread}}};
        for (const json& read : reads)
            threads.push_back(json{{"thread", read}});
        return json::array({answering("thread/read", json::object(), threads),
                            answering("thread/turns/list", {{"limit", 1}}, {newest}),
                            answering("thread/turns/list", json::object(), turnPages),
                            answering("thread/items/list", json::object(), itemPages),
                            answering("thread/backgroundTerminals/list", json::object(), {terminals})});
    }
};

class CodexSourceStoppedTest : public ::testing::Test {
protected:
    CodexSourceStoppedTest() {
        // Writing to a pipe or socket whose other end has gone would otherwise end the whole test
        // process; ignored, it comes back as a write error.
        std::signal(SIGPIPE, SIG_IGN);
        fs::create_directories(workspace);
    }

    // Two completed turns, newest first, and their items, oldest first, with a user message in
    // each turn. The terminals are not named here and keep their default. The designators have to
    // follow the order in which Conversation declares its members.
    Conversation settled() const {
        const json turns = json::array({settledTurn(turn), settledTurn(earlierTurn)});
        return Conversation{
            .thread = {{"id", thread},
                       {"originator", "Codex Desktop"},
                       {"cliVersion", "0.167.0-alpha.4.1"},
                       {"status", {{"type", "idle"}}},
                       {"cwd", workspace.string()},
                       {"updatedAt", completedAt}},
            .reads = {},
            .turnPages = {json{{"data", turns}}},
            .itemPages = {json{
                {"data",
                 json::array({item(earlierTurn, "i1", "userMessage"), item(earlierTurn, "i2", "agentMessage"),
                              item(turn, "i3", "userMessage"), item(turn, "i4", "reasoning")})}}},
            .newest = {{"data", json::array({settledTurn(turn)})}},
        };
    }

    // The check's answer ("true", "false", "invalid" or the failure's text) for the conversation.
    std::string check(const Conversation& conversation, const std::string& turnID = turn) {
        // The scenario is set before the client closes, so the connection that the next question
        // opens finds the new answers. Both steps stand outside the try: a failure here fails the
        // test instead of passing for an answer.
        codex.scenario({{"requests", conversation.requests()}});
        testing::blockOn(pool.get_executor(), desktop.close(), 60s); // a new child for the new scenario
        try {
            return testing::blockOn(pool.get_executor(),
                                    desktop.sourceStopped(thread, turnID, workspace.string(), now), 60s)
                       ? "true"
                       : "false";
        } catch (const DataFault& error) {
            // Caught ahead of the general handler, so that the kind of the fault decides the word
            // and its text does not matter.
            return error.kind() == DataFault::Kind::invalid ? "invalid" : "wire error";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Members are built from the top down and destroyed from the bottom up. The paths need the
    // folder, the daemon needs codex and home, and desktop needs them all, so it comes last and is
    // gone before anything it uses.
    asio::thread_pool pool{2};
    testing::OrphanCatcher orphans;
    testing::TemporaryDirectory folder;
    fs::path home = folder / "home";
    fs::path workspace = folder / "workspace";
    testing::FakeCodex codex{folder / "bin"};
    testing::FakeCodexDaemon daemon{codex, home};
    CodexAppServer desktop{pool.get_executor(), codex.program().string(), home.string(), false};
};

TEST_F(CodexSourceStoppedTest, ASettledConversationIsAskedInOrderAndAnswersTrue) {
    EXPECT_EQ(check(settled()), "true");
    std::vector<json> requests;
    // Only requests carry an id; notifications and the handshake are left out, so the comparison
    // covers just the questions of the check and their order.
    for (const json& line : codex.received()) {
        if (line.contains("id") && line["method"] != "initialize")
            requests.push_back({{"method", line["method"]}, {"params", line["params"]}});
    }
    const std::string id = "\"" + thread + "\"";
    // The first page of a listing is asked for with an explicit null cursor. The last two requests
    // repeat the thread and the newest turn once the listings are through, which is how a change
    // during them is noticed.
    EXPECT_EQ(json(requests), json::parse(R"([
        {"method":"thread/read","params":{"threadId":)" +
                                          id + R"(,"includeTurns":false}},
        {"method":"thread/turns/list","params":{"threadId":)" +
                                          id + R"(,"limit":100,"cursor":null,
            "sortDirection":"desc","itemsView":"summary"}},
        {"method":"thread/items/list","params":{"threadId":)" +
                                          id + R"(,"limit":100,"cursor":null,
            "sortDirection":"asc"}},
        {"method":"thread/backgroundTerminals/list","params":{"threadId":)" +
                                          id + R"(,"limit":100}},
        {"method":"thread/read","params":{"threadId":)" +
                                          id + R"(,"includeTurns":false}},
        {"method":"thread/turns/list","params":{"threadId":)" +
                                          id + R"(,"limit":1,"sortDirection":"desc",
            "itemsView":"summary"}}])"));
}

TEST_F(CodexSourceStoppedTest, EveryDoubtAnswersFalse) {
    // Each case starts from its own settled conversation, so its edit is the one thing that can
    // turn the answer to false.
    const auto edited = [this](const std::function<void(Conversation&)>& edit) {
        Conversation conversation = settled();
        edit(conversation);
        return conversation;
    };
    const struct {
        const char* name;
        Conversation conversation;
    } cases[] = {
        {"a thread that is not idle", edited([](auto& c) {
             c.thread["status"] = {{"type", "active"}};
         })},
        {"a newest turn that moved on", edited([](auto& c) {
             // The listing is requested newest first, so its first entry has to be the turn asked
             // about; here the earlier turn leads.
             c.turnPages = {json{{"data", json::array({settledTurn(earlierTurn), settledTurn(turn)})}}};
         })},
        {"one turn in progress", edited([](auto& c) {
             // The turn asked about still leads and is completed; an older turn that is running is
             // enough for doubt.
             json inProgress = settledTurn(earlierTurn);
             inProgress["status"] = "inProgress";
             c.turnPages = {json{{"data", json::array({settledTurn(turn), inProgress})}}};
         })},
        {"two turns with one id", edited([](auto& c) {
             c.turnPages = {json{{"data", json::array({settledTurn(turn), settledTurn(turn)})}}};
         })},
        {"one unsettled item", edited([](auto& c) {
             // The command execution is on the first page, which also offers cursor c1. The second
             // page holds nothing unsettled, so the doubt comes from the first alone.
             c.itemPages = {json{{"data", json::array({item(turn, "i3", "userMessage"),
                                                       item(turn, "i5", "commandExecution")})},
                                 {"nextCursor", "c1"}},
                            json{{"data", json::array({item(turn, "i6", "reasoning")})}}};
         })},
        {"no items", edited([](auto& c) {
             c.itemPages = {json{{"data", json::array()}}};
         })},
        {"two items with one id", edited([](auto& c) {
             c.itemPages = {json{
                 {"data", json::array({item(turn, "i3", "userMessage"), item(turn, "i3", "reasoning")})}}};
         })},
        {"no user message in the turn", edited([](auto& c) {
             // The thread does have a user message, but it belongs to the earlier turn, which does
             // not count for this one.
             c.itemPages = {json{{"data", json::array({item(earlierTurn, "i1", "userMessage"),
                                                       item(turn, "i4", "reasoning")})}}};
         })},
        {"a background terminal", edited([](auto& c) {
             c.terminals = {{"data", json::array({{{"id", "t1"}}})}, {"nextCursor", nullptr}};
         })},
        {"a further terminals page", edited([](auto& c) {
             // The page itself is empty, but its cursor says that more follow, so the absence of
             // terminals is not established.
             c.terminals = {{"data", json::array()}, {"nextCursor", "more"}};
         })},
        {"a changed second read", edited([](auto& c) {
             // The first read keeps the original time and the second says 1757080101 instead of
             // 1757080100; one second's difference is enough.
             json moved = c.thread;
             moved["updatedAt"] = completedAt + 1;
             c.reads = {moved};
         })},
        {"a changed newest turn", edited([](auto& c) {
             json again = settledTurn(turn);
             // Id and status still match the listing; only the completion time differs, 1757080099
             // against 1757080100.
             again["completedAt"] = completedAt - 1;
             c.newest = {{"data", json::array({again})}};
         })},
        {"no newest turn", edited([](auto& c) {
             c.newest = {{"data", json::array()}};
         })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check(c.conversation), "false");
    }
    // The unsettled item ended the listing at its page.
    for (const json& line : codex.received())
        EXPECT_NE(line.value("params", json::object()).value("cursor", json()), "c1");

    // Neither an id that is no UUID nor an account-only client asks anything.
    const std::size_t starts = codex.starts().size();
    EXPECT_EQ(check(settled(), "turn-1"), "false");
    // The last argument makes this client account-only. The scenario left by the check above is
    // the settled one, and the ids, workspace and time are those of the passing case, so the flag
    // alone accounts for the false.
    CodexAppServer accountOnly(pool.get_executor(), codex.program().string(), home.string(), true);
    EXPECT_FALSE(testing::blockOn(pool.get_executor(),
                                  accountOnly.sourceStopped(thread, turn, workspace.string(), now)));
    EXPECT_EQ(codex.starts().size(), starts);
}

TEST_F(CodexSourceStoppedTest, AClientShutDownBeforeTheLastAnswerArrivesAnswersFalse) {
    const Conversation conversation = settled();
    // The running pass shows that the substitute peer's answers give true, so the false of the
    // second pass is due to the shutdown.
    for (const bool shutDown : {false, true}) {
        SCOPED_TRACE(shutDown ? "shut down" : "running");
        // Declared before the peer, which captures it by reference and uses it only once a
        // question is under way, when the client has been assigned.
        std::unique_ptr<CodexAppServer> client;
        std::future<void> shutdownDone;
        // A substitute peer with the settled conversation's answers, which shuts the client down
        // while it is asked for the newest turn the second time.
        const auto peer = [&](std::string method, JSONValue params) -> asio::awaitable<JSONValue> {
            const json& asked = params.json();
            if (method == "thread/read")
                co_return JSONValue(json{{"thread", conversation.thread}});
            if (method == "thread/items/list")
                co_return JSONValue(conversation.itemPages.front());
            if (method == "thread/backgroundTerminals/list")
                co_return JSONValue(conversation.terminals);
            // The listing asks with limit 100 and gets its page here; only the newest-turn
            // request, the last of the check, goes on to the shutdown.
            if (asked.value("limit", 0) != 1)
                co_return JSONValue(conversation.turnPages.front());
            if (shutDown) {
                // Queued on the client's strand, behind this answer; the strand runs its handlers in
                // order, so a few turns of it let the shutdown mark the client stopped.
                shutdownDone = asio::co_spawn(client->strand(), client->shutdown(), asio::use_future);
                for (int turnOfStrand = 0; turnOfStrand < 3; ++turnOfStrand)
                    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            }
            // The answer is the settled one in both passes, so its content gives no reason for
            // doubt.
            co_return JSONValue(conversation.newest);
        };
        // The program path leads nowhere: the answers have to come from the peer, as no child
        // could be started from it.
        client = std::make_unique<CodexAppServer>(pool.get_executor(), "/nonexistent/codex", home.string(),
                                                  false, peer);
        EXPECT_EQ(testing::blockOn(pool.get_executor(),
                                   client->sourceStopped(thread, turn, workspace.string(), now), 60s),
                  !shutDown);
        // Valid only in the pass that shut down. Waiting here keeps the client alive until its
        // shutdown has finished, and rethrows any failure of it.
        if (shutdownDone.valid())
            shutdownDone.get();
    }
}

TEST_F(CodexSourceStoppedTest, PagingFaultsAreErrors) {
    // The parentheses matter: 101 copies of the turn, one more than the limit of 100, where braces
    // would make a list of two elements. Copies share an id, which alone would answer false, so
    // the expected "invalid" also shows that the page's size takes precedence.
    std::vector<json> manyTurns(101, settledTurn(turn));
    const auto withTurnPages = [this](std::vector<json> pages) {
        Conversation conversation = settled();
        conversation.turnPages = std::move(pages);
        return conversation;
    };
    // Five full pages of 100 with distinct cursors c1 to c5, then one page with a single turn: 501
    // in all. No page is too long and no cursor repeats, so the total is the only paging fault.
    std::vector<json> fivePages;
    for (int page = 1; page <= 5; ++page)
        fivePages.push_back(json{{"data", std::vector<json>(100, settledTurn(turn))},
                                 {"nextCursor", "c" + std::to_string(page)}});
    fivePages.push_back(json{{"data", json::array({settledTurn(turn)})}});
    // A cursor must lead forward: it may not be empty, follow a page without turns, or repeat. In
    // the repeated case the page reached through c1 names c1 again, which would go round without
    // end.
    const struct {
        const char* name;
        Conversation conversation;
    } cases[] = {
        {"a page of 101 turns", withTurnPages({json{{"data", manyTurns}}})},
        {"an empty page with a cursor", withTurnPages({json{{"data", json::array()}, {"nextCursor", "c1"}}})},
        {"an empty cursor",
         withTurnPages({json{{"data", json::array({settledTurn(turn)})}, {"nextCursor", ""}}})},
        {"a repeated cursor",
         withTurnPages({json{{"data", json::array({settledTurn(turn)})}, {"nextCursor", "c1"}},
                        json{{"data", json::array({settledTurn(turn)})}, {"nextCursor", "c1"}}})},
        {"more than 500 turns", withTurnPages(fivePages)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A listing that breaks the paging rules must surface as a DataFault of kind invalid; a
        // plain false would pass it off as a conversation still at work.
        EXPECT_EQ(check(c.conversation), "invalid");
    }
}

} // namespace
} // namespace corvane::codexSourceStoppedTests
