// Conversation reading and listing of the Codex app-server client against the fake codex
// (tests/fakes/codex.cpp) run as the daemon of a Codex home: the state a conversation's answers give,
// item paging, and the listing with its revision cache.
#include "domain/core/DataFault.hpp"
#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/storage/codex/CodexHome.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/OrphanCatcher.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <variant>

namespace corvane::codexConversationTests {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::answering;
using testing::refusing;

const std::string threadID = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
// The turn's end lies 800 seconds after its start. The limit messages below name times later than
// that end.
constexpr double started = 1757080000;   // 2025-09-05T13:46:40Z
constexpr double completed = 1757080800; // 2025-09-05T14:00:00Z

// `extra` is merged key by key over the defaults, so a test can replace even the id with a number
// or add a null parent.
json desktopThread(const std::string& id, json extra = json::object()) {
    json thread = {{"id", id}, {"originator", "Codex Desktop"}, {"cwd", "/work/atlas"}, {"name", "Atlas"}};
    thread.update(extra);
    return thread;
}

json userMessage(json content) {
    return {{"type", "userMessage"}, {"id", "u"}, {"content", std::move(content)}};
}

json textEntry(const std::string& text) {
    return {{"type", "text"}, {"text", text}};
}

// The id is fixed, so two answers in one turn differ only in their text and their order.
json finalAnswer(const std::string& text) {
    return {{"type", "agentMessage"}, {"id", "a"}, {"phase", "final_answer"}, {"text", text}};
}

// The requests that read one conversation: its "thread/read", its turns and one page of items for
// each turn named in `items` (an empty page for the others).
json conversation(const json& thread, const json& turns, const std::map<std::string, json>& items = {}) {
    // The answers are tied to the thread's own id. A test that wants a mismatch has to rewrite the
    // first request afterwards, which relies on "thread/read" staying at index 0.
    const std::string id = thread.value("id", threadID);
    json requests = json::array();
    requests.push_back(answering("thread/read", {{"threadId", id}}, {json{{"thread", thread}}}));
    requests.push_back(answering("thread/turns/list", {{"threadId", id}}, {json{{"data", turns}}}));
    for (const auto& [turn, page] : items)
        requests.push_back(
            answering("thread/items/list", {{"threadId", id}, {"turnId", turn}}, {json{{"data", page}}}));
    // Names no turn and therefore stands last, after the answers meant for particular turns.
    requests.push_back(answering("thread/items/list", {{"threadId", id}}, {json{{"data", json::array()}}}));
    return requests;
}

// Takes arrays and puts their elements one after another into a single array. The order is kept,
// so a more specific answer can be placed before a general one.
json joined(std::initializer_list<json> parts) {
    json all = json::array();
    for (const json& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// What a call ended with: "ok", "invalid" (a DataFault) or the failure's text.
template <class Operation>
std::string outcome(Operation&& operation) {
    // A DataFault is reported by its kind, so the tables do not depend on its wording; other
    // standard exceptions are compared by their exact text.
    try {
        operation();
        return "ok";
    } catch (const DataFault& error) {
        return error.kind() == DataFault::Kind::invalid ? "invalid" : "wire error";
    } catch (const std::exception& error) {
        return error.what();
    }
}

class CodexConversationTest : public ::testing::Test {
protected:
    // Writing to a pipe whose reader has ended would otherwise kill the whole test process. With
    // the signal ignored the write fails with an error instead.
    CodexConversationTest() { std::signal(SIGPIPE, SIG_IGN); }

    // Replaces the scenario as a whole. A test that has already talked to codex closes the client
    // afterwards, so that the next call starts with the new answers.
    void serve(json requests) const { codex.scenario({{"requests", std::move(requests)}}); }

    // Blocks the test's thread while the coroutine runs on the pool, so the tests can be written
    // as plain sequential code.
    template <class T>
    T await(asio::awaitable<T> operation) {
        return testing::blockOn(pool.get_executor(), std::move(operation), 60s);
    }

    // The ids of the conversations that "thread/read" was asked for, in order.
    std::vector<std::string> reads() const {
        // Reads the log of what the client sent, which goes on growing over several connections.
        // The default for a missing method lets lines without one pass.
        std::vector<std::string> ids;
        for (const json& line : codex.received()) {
            if (line.value("method", "") == "thread/read")
                ids.push_back(line["params"]["threadId"]);
        }
        return ids;
    }

    static CodexThreadState baseState() {
        // The fields shared by the expected states. States are compared as a whole, so a field a
        // case does not set must have its default in the result as well.
        return CodexThreadState{.id = ConversationRef::fromKey(threadID),
                                .name = "Atlas",
                                .workspace = "/work/atlas",
                                .product = AgentProduct::codex,
                                .observationSource = "nativeService"};
    }

    // Declared first and so destroyed last: the client at the end of the list uses this pool's
    // executor.
    asio::thread_pool pool{2};
    testing::OrphanCatcher orphans;
    testing::TemporaryDirectory folder;
    fs::path home = folder / "home";
    testing::FakeCodex codex{folder / "bin"};
    testing::FakeCodexDaemon daemon{codex, home};
    // The limit messages name a time without a zone. A fixed zone keeps the expected resets the
    // same on each machine.
    testing::ScopedEnvironment zone{"TZ", "UTC"};
    CodexAppServer desktop{pool.get_executor(), codex.program().string(), home.string(), false};
};

TEST_F(CodexConversationTest, ReadingTurnsAConversationsAnswersIntoItsState) {
    // Names the reset to the minute. The expected reset is the start of the next minute, 15:05 for
    // "3:04 PM", so the named minute is over by then.
    const std::string limitMessage =
        "You've hit your usage limit. Upgrade to Pro or try again at Sep 5th, 2025 3:04 PM.";
    const json limitError = {{"codexErrorInfo", "usageLimitExceeded"}, {"message", limitMessage}};
    // A finished turn with both times, used by the rows that need an ordinary older or only turn.
    const json settled = {
        {"id", "turn-1"}, {"status", "completed"}, {"startedAt", started}, {"completedAt", completed}};
    // Gives each row a fresh copy of the base state with just that row's differences applied.
    const auto with = [](auto change) {
        CodexThreadState state = baseState();
        change(state);
        return state;
    };
    // `expected` holds a state when the read succeeds and the text from outcome() when it must
    // fail. `items` maps a turn's id to its page; a turn that is not named gets an empty page.
    const struct {
        const char* name;
        json thread;
        json turns;
        std::map<std::string, json> items;
        std::variant<CodexThreadState, std::string> expected;
    } cases[] = {
        {"no turns", desktopThread(threadID), json::array(), {}, with([](auto& s) { s.phase = "idle"; })},
        {"a turn in progress",
         desktopThread(threadID),
         json::array({{{"id", "turn-2"}, {"status", "inProgress"}, {"startedAt", started}}}),
         {{"turn-2", json::array({userMessage(json::array({textEntry("go on")}))})}},
         with([](auto& s) {
             s.latestTurn = "turn-2";
             s.latestTurnStartedAt = Date::fromUnixSeconds(started);
             s.phase = "running";
             // The message has no time of its own in the answer; it takes the start of its turn.
             s.messages = {{"turn-2", "go on", Date::fromUnixSeconds(started)}};
         })},
        {"an unknown status",
         desktopThread(threadID),
         json::array({{{"id", "turn-2"}, {"status", "paused"}}}),
         {},
         with([](auto& s) {
             s.latestTurn = "turn-2";
             // A status that is not recognized still leaves the turn as the latest one. It is not
             // treated as running or as failed.
             s.phase = "unknown";
         })},
        {"no status", desktopThread(threadID), json::array({{{"id", "turn-2"}}}), {}, with([](auto& s) {
             s.latestTurn = "turn-2";
             s.phase = "unknown";
         })},
        {"a usage-limit failure",
         desktopThread(threadID),
         json::array(
             {{{"id", "turn-2"}, {"status", "failed"}, {"completedAt", completed}, {"error", limitError}}}),
         {},
         with([](auto& s) {
             s.latestTurn = "turn-2";
             s.latestTurnFinishedAt = Date::fromUnixSeconds(completed);
             s.failedAt = Date::fromUnixSeconds(completed);
             // The failure is identified by its turn, and its time is the turn's completion.
             s.failureID = "turn-2";
             s.resetsAt = Date::fromISO8601("2025-09-05T15:05:00Z");
             s.phase = "failed";
         })},
        {"a usage-limit failure later the same day, named by its time alone",
         desktopThread(threadID, {{"originator", "codex-tui"}, {"source", "vscode"}}),
         json::array({{{"id", "turn-2"},
                       {"status", "failed"},
                       {"completedAt", completed},
                       {"error",
                        {{"codexErrorInfo", "usageLimitExceeded"},
                         {"message",
                          "You\u2019ve hit your usage limit. Upgrade to Pro or try again at 2:36 PM."}}}}}),
         {},
         with([](auto& s) {
             // This message has a typographic apostrophe, and the thread comes from another
             // originator with the source "vscode"; both are accepted.
             s.latestTurn = "turn-2";
             s.latestTurnFinishedAt = Date::fromUnixSeconds(completed);
             s.failedAt = Date::fromUnixSeconds(completed);
             s.failureID = "turn-2";
             // The message gives no date. The turn ended at 14:00, so 2:36 PM is taken as the same
             // day, and the next full minute is 14:37.
             s.resetsAt = Date::fromISO8601("2025-09-05T14:37:00Z");
             s.phase = "failed";
         })},
        {"a usage-limit failure without a completion time",
         desktopThread(threadID),
         json::array({{{"id", "turn-2"}, {"status", "failed"}, {"error", limitError}}}),
         {},
         with([](auto& s) {
             s.latestTurn = "turn-2";
             s.failureID = "turn-2";
             s.resetsAt = Date::fromISO8601("2025-09-05T15:05:00Z");
             // The message names a full date, so the reset is still worked out. Without a
             // completion time failedAt stays empty, and the state is marked as not known.
             s.known = false;
             s.issue =
                 "Usage-limit failure has no completion time; legacy identity cannot be reconciled safely";
             s.phase = "failed";
         })},
        {"another failure",
         desktopThread(threadID),
         json::array({{{"id", "turn-2"},
                       {"status", "failed"},
                       {"completedAt", completed},
                       {"error", {{"codexErrorInfo", {{"httpError", 500}}}, {"message", limitMessage}}}}}),
         {},
         with([](auto& s) {
             // The error code decides, not the message: this one carries the same usage-limit
             // text, yet no failure id, failure time or reset is expected.
             s.latestTurn = "turn-2";
             s.latestTurnFinishedAt = Date::fromUnixSeconds(completed);
             s.phase = "failed";
         })},
        {"a work desktop conversation",
         desktopThread(threadID, {{"originator", "codex_work_desktop"}}),
         json::array(),
         {},
         with([](auto& s) {
             s.phase = "idle";
             // Only the originator differs from the base case, so it is what selects the product.
             s.product = AgentProduct::chatGPTWork;
         })},
        {"messages of the newest turns and the newest final answer",
         desktopThread(threadID),
         json::array({{{"id", "turn-2"}, {"status", "completed"}, {"startedAt", started}},
                      settled,
                      {{"status", "completed"}}}),
         {{"turn-2",
           json::array({{{"item", userMessage(json::array(
                                      {textEntry("first"), {{"type", "image"}}, textEntry("third")}))},
                         {"turnId", "turn-2"}},
                        finalAnswer("draft"),
                        finalAnswer("done")})},
          {"turn-1", json::array({json{{"type", "userMessage"}, {"id", "u0"}}, finalAnswer("older")})}},
         with([](auto& s) {
             // The completed status alone gives the phase. The turn has no completion time, so no
             // finish time is expected.
             s.latestTurn = "turn-2";
             s.latestTurnStartedAt = Date::fromUnixSeconds(started);
             s.phase = "completed";
             // Items arrive both wrapped with their turn's id and bare. Text entries are joined
             // with a newline and the image between them is left out. A user message without
             // content gives an empty text, and the third turn, which has no id, gives no message.
             s.messages = {{"turn-2", "first\nthird", Date::fromUnixSeconds(started)},
                           {"turn-1", "", Date::fromUnixSeconds(started)}};
             // The last final answer of the newest turn wins over the earlier "draft" in it and
             // over "older" in the turn before.
             s.finalResponse = "done";
         })},
        {"a sub-conversation",
         desktopThread(threadID, {{"parentThreadId", "0199a1b2-0000-7e5f-8a9b-0c1d2e3f4a5b"}}),
         json::array(),
         {},
         std::string("This session is not a supported local Codex/Work thread")},
        {"another originator",
         desktopThread(threadID, {{"originator", "codex_exec"}}),
         json::array(),
         {},
         std::string("This session is not a supported local Codex/Work thread")},
        {"another thread's identity",
         desktopThread("0199a1b2-ffff-7e5f-8a9b-0c1d2e3f4a5b"),
         json::array(),
         {},
         std::string("Codex returned a different thread identity")},
        {"a wrapped item of another turn",
         desktopThread(threadID),
         json::array({settled}),
         {{"turn-1", json::array({{{"item", finalAnswer("x")}, {"turnId", "turn-0"}}})}},
         std::string("invalid")},
        {"a wrapped item without its turn",
         desktopThread(threadID),
         json::array({settled}),
         {{"turn-1", json::array({{{"item", finalAnswer("x")}}})}},
         std::string("invalid")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built with the id in the row's thread, which in one row is not the id asked for.
        json requests = conversation(c.thread, c.turns, c.items);
        // An answer under another id still answers the request for this one.
        requests[0]["params"] = {{"threadId", threadID}};
        serve(requests);
        await(desktop.close()); // a new child for the new scenario
        // Stays empty when the read throws, since the assignment in the lambda is then not
        // reached.
        std::optional<CodexThreadState> state;
        const std::string result = outcome([&] { state = await(desktop.read(threadID)); });
        if (const auto* expected = std::get_if<CodexThreadState>(&c.expected)) {
            // An ASSERT, because the next line dereferences `state`, which is empty unless the
            // read succeeded.
            ASSERT_EQ(result, "ok");
            EXPECT_EQ(*state, *expected);
        } else {
            EXPECT_EQ(result, std::get<std::string>(c.expected));
        }
    }
}

TEST_F(CodexConversationTest, AUsageLimitStopTakesItsResetFromTheTurnsQuotaSnapshotWhenTheRolloutHasIt) {
    // Three hours after `completed`. The distance from the message's 15:04 makes it clear which
    // source a reset came from.
    const double snapshotReset = 1757091600; // 17:00, where the message names 15:04
    std::string rollout = testing::fixture("desktop-usage-limit.jsonl");
    // Puts the quota record just before the rollout's last line. The search starts before the
    // final newline and so finds the one that ends the line before. In "a\nb\n", four characters,
    // it starts at 2, finds 1, and inserts at 2, in front of "b".
    rollout.insert(
        rollout.rfind('\n', rollout.size() - 2) + 1,
        testing::tokenCount("2025-09-05T13:59:30Z",
                            {{"limit_id", "codex"}, {"primary", testing::window(100, snapshotReset)}}));
    // The file lies in a folder for its date and carries the conversation's id in its name.
    const fs::path file =
        home / "sessions" / "2025" / "09" / "05" / ("rollout-2025-09-05T13-00-00-" + threadID + ".jsonl");
    const json limitError = {
        {"codexErrorInfo", "usageLimitExceeded"},
        {"message", "You've hit your usage limit. Upgrade to Pro or try again at Sep 5th, 2025 3:04 PM."}};
    struct Case {
        const char* name;
        double completedAt;
        std::optional<std::string> rollout;
        const char* expectedReset;
    };
    // The first row expects the snapshot's 17:00. In the second the turn ends an hour later than
    // the stop in the rollout, so the snapshot does not belong to it and the message's 3:04 PM
    // gives 15:05, as it does with no rollout at all.
    const Case cases[] = {
        {"the rollout's snapshot of the same stop", completed, rollout, "2025-09-05T17:00:00Z"},
        {"the rollout records an earlier stop", completed + 3600, rollout, "2025-09-05T15:05:00Z"},
        {"no rollout", completed, std::nullopt, "2025-09-05T15:05:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the previous row's rollout, which the last row needs to be gone. Removing a
        // file that does not exist is no error.
        std::filesystem::remove(file);
        if (c.rollout)
            testing::CodexHome::writeFile(file, *c.rollout);
        serve(conversation(desktopThread(threadID), json::array({{{"id", "turn-2"},
                                                                  {"status", "failed"},
                                                                  {"completedAt", c.completedAt},
                                                                  {"error", limitError}}})));
        // Comes after both the rollout and the scenario are in place, so the read that follows
        // works with this row's data.
        await(desktop.close());
        const CodexThreadState state = await(desktop.read(threadID));
        EXPECT_EQ(state.resetsAt, Date::fromISO8601(c.expectedReset));
    }
}

TEST_F(CodexConversationTest, ReadingAsksForTheNewestThreeTurnsAndEachTurnsItems) {
    serve(conversation(desktopThread(threadID), json::array({{{"id", "turn-2"}}, {{"id", "turn-1"}}})));
    const CodexThreadState state = await(desktop.read(threadID, "Given name"));
    // A name passed by the caller wins over the thread's own, "Atlas".
    EXPECT_EQ(state.name, "Given name");

    std::vector<json> requests;
    for (const json& line : codex.received()) {
        // Leaves out notifications, which have no id, and the handshake. The ids are dropped too,
        // so the comparison does not depend on how requests are numbered.
        if (line.contains("id") && line["method"] != "initialize")
            requests.push_back({{"method", line["method"]}, {"params", line["params"]}});
    }
    // Turns are asked for newest first and a turn's items oldest first. The order of keys within
    // an object does not count in this comparison, but the order of the requests does.
    EXPECT_EQ(json(requests), json::parse(R"([
        {"method":"thread/read","params":{"threadId":")" +
                                          threadID + R"(","includeTurns":false}},
        {"method":"thread/turns/list","params":{"threadId":")" +
                                          threadID + R"(","limit":3,
            "sortDirection":"desc","itemsView":"summary"}},
        {"method":"thread/items/list","params":{"threadId":")" +
                                          threadID + R"(","turnId":"turn-2","limit":100,
            "sortDirection":"asc","cursor":null}},
        {"method":"thread/items/list","params":{"threadId":")" +
                                          threadID + R"(","turnId":"turn-1","limit":100,
            "sortDirection":"asc","cursor":null}}])"));
}

TEST_F(CodexConversationTest, ItemPagesAreFollowedUntilTheCursorEndsAndFaultsAreRefused) {
    const json turns = json::array({{{"id", "turn-1"}}});
    const json itemsOfTurn = {{"threadId", threadID}, {"turnId", "turn-1"}};
    const auto page = [](const std::string& text, json next) {
        return json{{"data", json::array({userMessage(json::array({textEntry(text)}))})},
                    {"nextCursor", next}};
    };
    // Each of the 101 pages has a cursor not seen before, so the check for repeated cursors cannot
    // end this case; the limit on pages has to.
    std::vector<json> endless;
    for (int index = 1; index <= 101; ++index)
        endless.push_back(page("m", "c" + std::to_string(index)));
    // `messages` is compared only when the read succeeds. The row with too many pages must stay
    // last, because the check after the loop looks at the final request: the first page is asked
    // for with a null cursor and the hundredth with "c99".
    const struct {
        const char* name;
        std::vector<json> pages;
        std::string outcome;
        std::size_t messages;
    } cases[] = {
        {"two pages", {page("one", "c1"), page("two", nullptr)}, "ok", 2},
        {"a cursor that is not text ends the turn", {page("one", 5)}, "ok", 1},
        {"an empty page with a new cursor",
         {json{{"data", json::array()}, {"nextCursor", "c1"}}, page("two", nullptr)},
         "ok",
         1},
        {"a repeated cursor", {page("one", "c1"), page("two", "c1")}, "invalid", 0},
        {"a page without data", {json{{"nextCursor", nullptr}}}, "invalid", 0},
        {"more than 100 pages", endless, "invalid", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json requests = conversation(desktopThread(threadID), turns);
        // Placed in front because conversation() already holds an empty page for the thread's
        // other items, which must not answer first.
        requests.insert(requests.begin(), answering("thread/items/list", itemsOfTurn, c.pages));
        serve(requests);
        await(desktop.close());
        std::optional<CodexThreadState> state;
        EXPECT_EQ(outcome([&] { state = await(desktop.read(threadID)); }), c.outcome);
        // Empty in the rows that expect a fault: pages read before the fault give no partial
        // state.
        if (state) {
            EXPECT_EQ(state->messages.size(), c.messages);
        }
    }
    // The last case stopped after its hundredth page: the 101st was never asked for.
    EXPECT_EQ(codex.received().back()["params"]["cursor"], "c99");
}

TEST_F(CodexConversationTest, ListingKeepsOnlyTheUsersTopLevelConversations) {
    json withoutOriginator = desktopThread("c");
    withoutOriginator.erase("originator");
    const json cliThread = desktopThread("g", {{"originator", "codex-tui"}, {"source", "vscode"}});
    // Nine entries, three of which are kept: "e", whose name is not text; "f", whose null parent
    // counts as none; and "g". The others fall out for their originator, a parent, a missing
    // originator, an id that is not text, or for not being an object.
    const json page = {
        {"data", json::array({desktopThread("a", {{"originator", "codex_exec"}}),
                              desktopThread("b", {{"parentThreadId", "a"}}), withoutOriginator,
                              desktopThread("d", {{"id", 4}}),
                              desktopThread("e", {{"originator", "codex_work_desktop"}, {"name", 7}}),
                              desktopThread("f", {{"parentThreadId", nullptr}}), "not an object", cliThread,
                              desktopThread("h", {{"originator", "corvane"}, {"source", "vscode"}})})}};
    // Reads are answered just for the three conversations that should be kept.
    serve(joined({json::array({answering("thread/list", json::object(), {page})}),
                  conversation(desktopThread("e", {{"originator", "codex_work_desktop"}}), json::array()),
                  conversation(desktopThread("f"), json::array()), conversation(cliThread, json::array())}));

    const std::vector<CodexThreadState> threads = await(desktop.list());
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[0].id.key(), "e");
    EXPECT_EQ(threads[0].product, AgentProduct::chatGPTWork);
    EXPECT_EQ(threads[1].id.key(), "f");
    EXPECT_EQ(threads[2].id.key(), "g");
    EXPECT_EQ(threads[2].product, AgentProduct::codex);
    // The entries left out are not read at all; they are dropped on what the listing says about
    // them.
    EXPECT_EQ(reads(), (std::vector<std::string>{"e", "f", "g"}));
    // The app-server lists only interactive conversations unless the exec ones are asked for.
    const json listed = codex.received()[2];
    // "exec" is among the kinds asked for, although the conversation whose originator is
    // "codex_exec" was dropped above: the kind and the originator are separate.
    EXPECT_EQ(listed["params"],
              json::parse(R"({"limit":100,"sourceKinds":["vscode","cli","exec"],)"
                          R"("useStateDbOnly":true,"sortKey":"updated_at","cursor":null})"));
}

TEST_F(CodexConversationTest, ListingRereadsOnlyConversationsWhoseRevisionChanged) {
    // Just "a" changes its revision between listings. "b" keeps 20, "c" has none, and "d" has 0,
    // which counts as none.
    const auto listing = [](double revisionOfA) {
        return json{{"data", json::array({desktopThread("a", {{"updatedAt", revisionOfA}}),
                                          desktopThread("b", {{"updatedAt", 20}}), desktopThread("c"),
                                          desktopThread("d", {{"updatedAt", 0}})})}};
    };
    // One answer for each of the three listings, so the new revision of "a" shows up in the third.
    json requests =
        json::array({answering("thread/list", json::object(), {listing(10), listing(10), listing(11)})});
    for (const char* id : {"a", "b", "c", "d"})
        requests = joined({requests, conversation(desktopThread(id), json::array())});
    serve(requests);

    EXPECT_EQ(await(desktop.list()).size(), 4u);
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Unchanged: only the conversations without a revision are read again.
    const std::vector<CodexThreadState> second = await(desktop.list());
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "c", "d", "c", "d"}));
    ASSERT_EQ(second.size(), 4u);
    // "b" was not read this time, yet it is in its usual place with its earlier state.
    EXPECT_EQ(second[1].id.key(), "b");
    EXPECT_EQ(second[1].phase, "idle");
    // A changed revision reads that conversation again.
    await(desktop.list());
    // The third listing adds "a", whose revision went from 10 to 11, and again "c" and "d".
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "c", "d", "c", "d", "a", "c", "d"}));
    // The cache goes with the connection.
    await(desktop.close());
    await(desktop.list());
    // Nine reads so far and four more, since after the close even "a" and "b" have to be read
    // again.
    EXPECT_EQ(reads().size(), 13u);
}

// Revisions are whole seconds: a conversation read in the second of its revision may change again
// in that second without a new revision, so it is read again until a read began after it.
TEST_F(CodexConversationTest, AConversationReadInTheSecondOfItsRevisionIsReadAgain) {
    // An hour ahead and cut to a whole second, so the reads in this test begin before that second
    // is over, however slowly it runs.
    const double latest = std::floor(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() + 3600);
    const auto listing = [](double revision) {
        return json{{"data", json::array({desktopThread("a", {{"updatedAt", revision}})})}};
    };
    serve(joined({json::array({answering("thread/list", json::object(),
                                         {listing(latest), listing(latest), listing(10), listing(10)})}),
                  conversation(desktopThread("a"), json::array())}));

    // The first two listings both read "a", because its revision still lies ahead. The third reads
    // it for its changed revision, 10, which is long past, and the fourth uses the kept state:
    // three reads in four listings.
    for (int listed = 0; listed < 4; ++listed)
        EXPECT_EQ(await(desktop.list()).size(), 1u);
    // Read twice at a revision no read began after; then once at a settled one, and kept.
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "a", "a"}));
}

TEST_F(CodexConversationTest, AConversationThatCannotBeReadIsListedUnknownAndReadAgain) {
    const json page = {{"data", json::array({desktopThread("a", {{"updatedAt", 10}}),
                                             desktopThread("b", {{"updatedAt", 20}})})}};
    // The refusal is tied to "b", so "a" is still answered normally.
    serve(
        joined({json::array({answering("thread/list", json::object(), {page}),
                             refusing("thread/read", {{"threadId", "b"}}, "Codex status request timed out")}),
                conversation(desktopThread("a"), json::array())}));

    for (int listing = 0; listing < 2; ++listing) {
        const std::vector<CodexThreadState> threads = await(desktop.list());
        ASSERT_EQ(threads.size(), 2u);
        EXPECT_TRUE(threads[0].known);
        // Compared as a whole: the name and folder given in the listing are not carried over into
        // a conversation that could not be read.
        EXPECT_EQ(threads[1], (CodexThreadState{.id = ConversationRef::fromKey("b"),
                                                .known = false,
                                                .issue = "Codex status request timed out"}));
    }
    // "a" stayed cached and the connection stayed open; "b" was asked for again.
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "b"}));
    // A refused read is an answer like any other and must not cost the connection.
    EXPECT_EQ(codex.connections(), 1u);
}

TEST_F(CodexConversationTest, ListingFollowsCursorsAndRefusesPagingFaults) {
    const auto page = [](json next) {
        return json{{"data", json::array()}, {"nextCursor", std::move(next)}};
    };
    std::vector<json> manyPages;
    for (int index = 1; index <= 150; ++index)
        manyPages.push_back(page("c" + std::to_string(index)));
    // The last page ends the listing. The cursors before it, "c1" to "c149", are all different.
    manyPages.back() = page(nullptr);
    // `requests` counts the listing calls. In the repeated-cursor row the third page gives back
    // "c1" from two pages earlier, so comparing with the previous cursor alone would not notice
    // it.
    const struct {
        const char* name;
        std::vector<json> pages;
        std::string outcome;
        std::size_t requests;
    } cases[] = {
        {"null ends the listing", {page(nullptr)}, "ok", 1},
        {"an empty page with a new cursor", {page("c1"), page("c2"), page(nullptr)}, "ok", 3},
        {"a repeated cursor", {page("c1"), page("c2"), page("c1")}, "invalid", 3},
        {"a page without data", {json{{"nextCursor", nullptr}}}, "invalid", 1},
        {"a hundred and fifty pages", manyPages, "ok", 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is not emptied between rows, so each row counts from where the one before ended.
        const std::size_t before = testing::requestedMethods(codex).size();
        serve(json::array({answering("thread/list", json::object(), c.pages)}));
        await(desktop.close()); // a new connection for the new scenario
        EXPECT_EQ(outcome([&] { await(desktop.list()); }), c.outcome);
        // Each connection sends "initialize" first.
        EXPECT_EQ(testing::requestedMethods(codex).size() - before, c.requests + 1);
    }
}

TEST_F(CodexConversationTest, AListingOfMoreThanAHundredPagesIsReadToItsEnd) {
    // 120 pages, each with a conversation that Codex refuses to read: every one is listed and the
    // listing does not give up for the history's length.
    constexpr int pages = 120;
    std::vector<json> listing;
    // Each page names the cursor of the next, and the last gets json(), which is null and ends the
    // listing.
    for (int index = 0; index < pages; ++index)
        listing.push_back(
            {{"data", json::array({desktopThread("t" + std::to_string(index))})},
             {"nextCursor", index + 1 < pages ? json("c" + std::to_string(index + 1)) : json()}});
    // The refusal names no thread and so answers the read of each conversation, which spares the
    // scenario any turns or items.
    serve(json::array({answering("thread/list", json::object(), listing),
                       refusing("thread/read", json::object(), "thread not loaded")}));
    const std::vector<CodexThreadState> threads = await(desktop.list());
    ASSERT_EQ(threads.size(), static_cast<std::size_t>(pages));
    EXPECT_EQ(threads.front().id.key(), "t0");
    // The last page's conversation comes last, with the refusal's text as its issue.
    EXPECT_EQ(threads.back(),
              (CodexThreadState{
                  .id = ConversationRef::fromKey("t119"), .known = false, .issue = "thread not loaded"}));
}

} // namespace
} // namespace corvane::codexConversationTests
