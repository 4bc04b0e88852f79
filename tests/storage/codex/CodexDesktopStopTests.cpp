// The stop check of a desktop turn from its rollout, over rollouts written into a temporary Codex
// home: one settled log, and the edits of it that must or must not leave it settled.
#include "domain/json/JsonError.hpp"
#include "storage/codex/CodexDesktopStop.hpp"
#include "tests/storage/codex/CodexHome.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane::codexDesktopStopTests {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::CodexHome;
using testing::event;
using testing::record;

const std::string conversation = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";
const std::string turn = "0199a1b3-0000-7000-8000-00000000000a";
const std::string earlierTurn = "0199a1b3-0000-7000-8000-000000000009";
// In Unix seconds. The turn completes 100 s after it starts and `now` equals the completion, so a
// completion written as completedAt + 1 lies exactly 1 s in the future for the check.
constexpr double startedAt = 1757080000;
constexpr double completedAt = 1757080100;
const Date now = Date::fromUnixSeconds(completedAt);
// 4,194,304 bytes: a rollout of exactly this size is still accepted, one byte more is refused.
constexpr std::size_t fileLimit = 4 * 1024 * 1024;

std::string line(std::string_view type, Json payload) {
    return record("2025-09-05T13:00:00.000Z", type, std::move(payload));
}

// The envelope's timestamp is the bare letter "t" here, in complete() and in tokenCount(). Logs
// built from them are expected to settle, so the check cannot depend on that field being a date.
std::string started(const std::string& id) {
    return event(
        "t", {{"type", "task_started"}, {"turn_id", id}, {"root_turn_id", id}, {"started_at", startedAt}});
}

// The same arguments give the same bytes, which lets a case find the completion in a finished log
// by calling this again and replace it with one at another time.
std::string complete(const std::string& id, double at = completedAt) {
    return event("t",
                 {{"type", "task_complete"}, {"turn_id", id}, {"root_turn_id", id}, {"completed_at", at}});
}

std::string tokenCount() {
    return event("t", {{"type", "token_count"}, {"info", nullptr}});
}

// All the tools go into one record, so `count` probes the limit on a single declaration. The names
// n0, n1 and so on keep the tools distinct.
std::string namespaceTools(std::size_t count) {
    Json tools = Json::array();
    for (std::size_t index = 0; index < count; ++index)
        tools.push_back(
            {{"type", "namespace"}, {"name", "n" + std::to_string(index)}, {"tools", Json::array()}});
    return line("response_item", {{"type", "additional_tools"}, {"role", "developer"}, {"tools", tools}});
}

// The parts of a settled log, in order; a case edits them.
struct Log {
    std::string header;
    std::string before; // records before the target turn
    std::string turn;   // the target turn, from its start to its completion
    std::string after;  // records after the completion

    // The parts can be joined without separators because record() ends each line with a line feed.
    std::string text() const { return header + before + turn + after; }
};

class CodexDesktopStopTest : public ::testing::Test {
protected:
    // Builds a new log on each call, so a case can edit its copy freely. The header's cwd replaces
    // the default of sessionMeta(), so that the log names the same workspace that stopped() passes
    // to the check.
    Log settled() const {
        const std::string header =
            testing::sessionMeta(conversation, "Codex Desktop",
                                 {{"cli_version", "0.167.0-alpha.4.1"}, {"cwd", workspace.string()}});
        const std::string earlier = started(earlierTurn) +
                                    event("t", {{"type", "user_message"}, {"message", "a"}}) +
                                    complete(earlierTurn, startedAt - 10);
        // The user's message appears twice, as a response_item and as an event_msg. The case of a
        // turn without a user message therefore has to remove both records.
        const std::string target =
            started(turn) + line("turn_context", {{"turn_id", turn}, {"root_turn_id", turn}}) +
            line("response_item", {{"type", "message"}, {"role", "user"}, {"content", Json::array()}}) +
            event("t", {{"type", "user_message"}, {"message", "go on"}}) +
            line("response_item", {{"type", "reasoning"}}) +
            event("t", {{"type", "agent_message"}, {"message", "ok"}}) +
            line("response_item", {{"type", "message"}, {"role", "assistant"}, {"content", Json::array()}}) +
            complete(turn);
        return Log{header, earlier, target, tokenCount() + tokenCount()};
    }

    // Passes the fixed `now` instead of the real time, so the answer does not depend on when the
    // test runs.
    bool stopped(const std::string& thread = conversation, const std::string& turnID = turn) const {
        return stop.stopped(CodexConversationReference{thread}, turnID, workspace.string(), now);
    }

    // Must stay declared before `workspace` and `stop`: members are initialised in declaration
    // order, and both of those read home.root().
    CodexHome home;
    fs::path workspace = home.root() / "workspace";
    CodexDesktopStop stop{.root = home.root()};
};

TEST_F(CodexDesktopStopTest, ASettledLogAnswersTrueAndEveryOtherFindingFalse) {
    fs::create_directories(workspace);
    // The settled log cut off right after the completion, so that a record added by a case is the
    // first thing to follow it.
    const std::string later = settled().header + settled().before + settled().turn;
    // Returns a settled log of exactly `size` bytes. `bare` measures the log with an empty pad,
    // and each 'x' adds one byte because JSON writes it unescaped; if `bare` had 3,000 bytes, the
    // limit would need 4,191,304 of them. `size` must not be below bare.size(), since the unsigned
    // subtraction would wrap.
    const auto padded = [&](std::size_t size) {
        Log log = settled();
        const std::string bare = log.text() + event("t", {{"type", "token_count"}, {"pad", ""}});
        log.after += event("t", {{"type", "token_count"}, {"pad", std::string(size - bare.size(), 'x')}});
        return log.text();
    };
    const std::string upper = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";
    // Each case is the settled log with one deviation, and the limits come in pairs on either side
    // of the edge. With `now` at 1757080100, a completion at 1757080101 is accepted and one at
    // 1757080101.5 is not. 32 namespace tools inside the turn pass and 33 do not, while 33 before
    // the turn do no harm. Repeating the whole target turn leaves it settled, but a different turn
    // after it does not.
    const struct {
        const char* name;
        std::string log;
        bool stopped;
    } cases[] = {
        {"token counts after the completion", settled().text(), true},
        {"a later agent message", later + event("t", {{"type", "agent_message"}, {"message", "x"}}), false},
        {"a later user message", later + event("t", {{"type", "user_message"}, {"message", "x"}}), false},
        {"a later turn context", later + line("turn_context", {{"turn_id", turn}, {"root_turn_id", turn}}),
         false},
        {"a later world state", later + line("world_state", {{"full", true}, {"state", Json::object()}}),
         false},
        {"a later message", later + line("response_item", {{"type", "message"}, {"role", "assistant"}}),
         false},
        {"a later turn", later + started(earlierTurn) + complete(earlierTurn), false},
        {"the target turn again", later + settled().turn, true},
        {"completion at now + 1 s",
         testing::replacing(settled().text(), complete(turn), complete(turn, completedAt + 1)), true},
        {"completion after now + 1 s",
         testing::replacing(settled().text(), complete(turn), complete(turn, completedAt + 1.5)), false},
        {"no user message in the turn",
         testing::replacing(
             testing::replacing(settled().text(),
                                event("t", {{"type", "user_message"}, {"message", "go on"}}), ""),
             line("response_item", {{"type", "message"}, {"role", "user"}, {"content", Json::array()}}), ""),
         false},
        {"a start while another turn is open", settled().header + started(earlierTurn) + settled().turn,
         false},
        {"no final line feed", settled().text().substr(0, settled().text().size() - 1), false},
        {"another originator",
         testing::replacing(settled().text(), "\"Codex Desktop\"", "\"codex_work_desktop\""), false},
        {"an unsupported version", testing::replacing(settled().text(), "0.167.0-alpha.4.1", "0.169.0"),
         false},
        {"upper-case ids in the header", testing::replacing(settled().text(), conversation, upper), true},
        {"exactly 4 MiB", padded(fileLimit), true},
        {"one byte more", padded(fileLimit + 1), false},
        {"33 namespace tools before the turn",
         settled().header + namespaceTools(33) + settled().turn + settled().after, true},
        {"32 namespace tools inside the turn",
         settled().header +
             testing::replacing(settled().turn, complete(turn), namespaceTools(32) + complete(turn)),
         true},
        {"33 namespace tools inside the turn",
         settled().header +
             testing::replacing(settled().turn, complete(turn), namespaceTools(33) + complete(turn)),
         false},
        {"an unknown record", later + line("compacted", {{"message", "x"}}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one home, so the rollout of the previous case is removed before the next
        // is written.
        fs::remove_all(home.root() / "sessions");
        home.write(conversation, c.log);
        EXPECT_EQ(stopped(), c.stopped);
    }
}

// The steps build on one another: each one changes the files left in the same home by the step
// before, so their order matters.
TEST_F(CodexDesktopStopTest, TheRolloutMustBeTheConversationsOnlyPlainFile) {
    fs::create_directories(workspace);
    const std::string log = settled().text();
    const std::string upper = "0199A1B2-C3D4-7E5F-8A9B-0C1D2E3F4A5B";

    home.write(conversation, log, CodexHome::Area::archived);
    EXPECT_TRUE(stopped()) << "an archived rollout is judged like an active one";
    home.write(conversation, log);
    EXPECT_FALSE(stopped()) << "active and archived copies";
    fs::remove_all(home.root() / "archived_sessions");
    EXPECT_TRUE(stopped());

    EXPECT_FALSE(stopped("not-a-uuid", turn));
    EXPECT_FALSE(stopped(conversation, "turn-1"));
    // Both letters "a" change, giving 0199A1b3-0000-7000-8000-00000000000A, which names the same
    // UUID but is refused.
    EXPECT_FALSE(stopped(conversation, testing::replacing(turn, "a", "A"))) << "turn ids compare exactly";
    EXPECT_TRUE(stopped(upper, turn)) << "conversation ids compare in lower case";

    fs::remove_all(home.root() / "sessions");
    home.write(upper, log);
    EXPECT_TRUE(stopped()) << "an upper-case id in the name";

    fs::remove_all(home.root() / "sessions");
    // The content is still the plain settled log; only the extension differs, so the name alone
    // rules the file out.
    home.write(conversation, log, CodexHome::Area::live, ".jsonl.zst");
    EXPECT_FALSE(stopped()) << "only a compressed rollout";

    fs::remove_all(home.root() / "sessions");
    CodexHome::writeFile(home.root() / "elsewhere.jsonl", log);
    // Writing an empty rollout creates the dated folders and yields the exact path. The file is
    // then removed to make room for the link, and later for the FIFO, under a name the check looks
    // for.
    const fs::path linked = home.write(conversation, "");
    fs::remove(linked);
    fs::create_symlink(home.root() / "elsewhere.jsonl", linked);
    EXPECT_FALSE(stopped()) << "a rollout behind a symbolic link";

    fs::remove(linked);
    ASSERT_EQ(::mkfifo(linked.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    // The check runs on its own thread so that the wait for it can be limited.
    auto answer = std::async(std::launch::async, [&] { return stopped(); });
    ASSERT_EQ(answer.wait_for(testing::hangLimit()), std::future_status::ready)
        << "a FIFO blocked the reader";
    EXPECT_FALSE(answer.get());

    fs::remove(linked);
    // Keeps the valid header line and puts a broken line after it. Malformed JSON is reported by
    // an exception, which callers can tell apart from the answer false.
    CodexHome::writeFile(linked, log.substr(0, log.find('\n') + 1) + "not json\n");
    EXPECT_THROW(stopped(), json::DecodingError);
}

TEST_F(CodexDesktopStopTest, AFileReplacedWhileItIsReadAnswersFalse) {
    fs::create_directories(workspace);
    const fs::path rollout = home.write(conversation, settled().text());
    EXPECT_TRUE(stopped());

    // The hook runs in the middle of a check, after the header has been read. The rename puts a
    // different file with identical content at the path, so comparing the text could not reveal
    // the exchange.
    CodexDesktopStop replacing{.root = home.root(), .afterHeaderRead = [&] {
                                   CodexHome::writeFile(home.root() / "replacement", settled().text());
                                   fs::rename(home.root() / "replacement", rollout);
                               }};
    EXPECT_FALSE(replacing.stopped(CodexConversationReference{conversation}, turn, workspace.string(), now));

    // Here the file stays the same but gains a record during the check. Token counts may follow a
    // completion, so the growth itself causes the false; the plain check below accepts the grown
    // log.
    CodexDesktopStop growing{.root = home.root(),
                             .afterHeaderRead = [&] { CodexHome::append(rollout, tokenCount()); }};
    EXPECT_FALSE(growing.stopped(CodexConversationReference{conversation}, turn, workspace.string(), now));
    EXPECT_TRUE(stopped()) << "the grown log itself is settled";
}

TEST(CodexDesktopStop, PathsAreNormalisedByTextThenThroughTheirLinks) {
    const testing::TemporaryDirectory folder;
    // The temporary folder may itself lie behind a symbolic link, so the expected paths are built
    // from its canonical form.
    const fs::path real = fs::canonical(folder.path()) / "real";
    fs::create_directories(real / "inner");
    fs::create_directory_symlink(real, folder / "link");

    EXPECT_EQ(CodexDesktopStop::normalisedPath((folder / "link/inner").string()), (real / "inner").string());
    // "link/.." cancels out, "." and the trailing slash are dropped, and real/inner remains.
    EXPECT_EQ(CodexDesktopStop::normalisedPath((folder / "link/../real/./inner/").string()),
              (real / "inner").string());
    // A path that does not exist is still normalised by its text instead of raising an error.
    EXPECT_EQ(CodexDesktopStop::normalisedPath("/no/such/x/../y"), "/no/such/y");

    // A relative path counts from the current folder.
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is restored before the result is
    // compared.
    fs::current_path(folder.path());
    const std::string relative = CodexDesktopStop::normalisedPath("link/inner");
    fs::current_path(previous);
    EXPECT_EQ(relative, (real / "inner").string());
}

} // namespace
} // namespace corvane::codexDesktopStopTests
