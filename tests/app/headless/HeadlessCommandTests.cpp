/*
 * Checks the step that turns a command line into a typed worker command plus the part of the
 * answer to print, without sending anything. The rows of two tables go through
 * HeadlessCommand::parse: accepted ones are compared by command, printed field and number of input
 * reads, refused ones by the exact text and kind of the Refusal. Standard input is replaced by a
 * source that counts its calls, which shows that words without JSON leave it untouched. Input that
 * is read but does not decode ends differently, in a DecodingError.
 */
#include "app/headless/HeadlessCommand.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/WorkItemDraft.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::headlessCommandTests {
namespace {

using samples::uuid;
namespace worker = workerCommand;
namespace cursor = cursorCommand;
namespace work = workQueueCommand;

const std::string chat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
// Built from the constant above, which is safe because constants in one file are initialised in
// the order they are written. The part after the last colon is the same id as the plain chat, so
// the prefix is what tells the two kinds of key apart.
const std::string cursorChat = "cursor:cli:3530310061002f72:" + chat;
// These three are the text forms of uuid(1), uuid(2) and uuid(3). A row passes the text as an
// argument and expects the matching uuid in the command, which checks both parsing and position:
// swapped ids would not compare equal.
const std::string task = uuid(1).text();
const std::string run = uuid(2).text();
const std::string third = uuid(3).text();

// A standard input that counts how often it is read.
struct Input {
    std::string text;
    int reads = 0;
    // The returned function points back to this object, so the Input must outlive the parse, and
    // its count can be read afterwards. It hands out the same text on every call, so a second read
    // would show in the count and not as an empty input.
    HeadlessCommand::InputSource source() {
        return [this] {
            ++reads;
            return text;
        };
    }
};

struct Accepted {
    const char* name;
    std::vector<std::string> arguments;
    WorkerCommand command;
    PrintedField printed;
    // Left empty by rows whose word takes no JSON. The loop derives the expected number of reads
    // from it: 0 when empty, 1 otherwise. A row for a word that reads input must therefore give
    // some text.
    std::string input = {};
};

TEST(HeadlessCommand, BuildsTheCommandOfEachWord) {
    // Typed as the general queue command, not as the review alone, because the word reads a whole
    // encoded command and then accepts just this kind. The half second in the date checks that
    // fractions survive encoding and decoding.
    const WorkQueueCommand review =
        work::ReviewRemainingDispatch{uuid(1), uuid(2), uuid(3), uuid(4), Date{700000000.5}};
    // Filled with values that differ from the defaults, so that a field lost between encoding and
    // parsing makes the comparison fail.
    WorkReport report;
    report.taskID = uuid(1);
    report.runID = uuid(2);
    report.thread = ConversationRef::fromKey(chat);
    report.sequence = 3;
    report.checkpoint.completed = "tests pass";
    report.final = true;
    report.acceptedCriteria = {"works"};
    const RoutingCommand routing = routingCommand::QualifyCodexContext{ChatDesignation(chat)};
    // Encoded for the input and expected back unchanged: even the default configuration has to be
    // given in full by the caller.
    const WorkQueueConfiguration configuration{};
    const auto P = PrintedField::snapshot;
    const auto C = PrintedField::cursor;
    const auto Q = PrintedField::workQueue;
    // The rows mark the edges of what is accepted. Minutes run from 1 to 1440, and a leading plus
    // is allowed, so "+5" gives 5. A page that is no integer falls back to page 0 instead of being
    // refused. The account flag counts wherever it stands after the account, even behind an
    // unknown word. Free text such as " go on " keeps its spaces, and "chat" passes as a chat for
    // enrolling, without being checked as an id.
    const Accepted cases[] = {
        {"extra arguments are ignored", {"--worker-status", "now", "please"}, worker::Snapshot{}, P},
        {"Cursor status prints the cursor field", {"--cursor-status"}, worker::Snapshot{}, C},
        {"discover", {"--cursor-discover"}, worker::Cursor{cursor::Discover{}}, C},
        {"inspect",
         {"--cursor-inspect-desktop-creation", cursorChat},
         worker::Cursor{cursor::InspectDesktopCreation{ChatDesignation(cursorChat)}},
         C},
        {"inspect environment",
         {"--cursor-inspect-creation-environment", cursorChat},
         worker::Cursor{cursor::InspectDesktopCreationEnvironment{ChatDesignation(cursorChat)}},
         C},
        {"select environment",
         {"--cursor-select-local-environment", cursorChat},
         worker::Cursor{cursor::SelectDesktopCreationLocalEnvironment{ChatDesignation(cursorChat)}},
         C},
        {"inspect repositories",
         {"--cursor-inspect-creation-repositories", cursorChat},
         worker::Cursor{cursor::InspectDesktopCreationRepositories{ChatDesignation(cursorChat)}},
         C},
        {"create desktop",
         {"--cursor-create-desktop", cursorChat, task},
         worker::Cursor{cursor::CreateDesktop{ChatDesignation(cursorChat), uuid(1)}},
         C},
        {"evidence is taken as typed",
         {"--cursor-review-creation-not-pressed", task, "--confirmed-no-press", " no "},
         worker::Cursor{cursor::ReviewDesktopCreationNotPressed{uuid(1), " no "}},
         C},
        {"refresh usage", {"--cursor-refresh-usage"}, worker::Cursor{cursor::RefreshUsage{}}, C},
        {"one cent", {"--cursor-qualify-usage", "1"}, worker::Cursor{cursor::QualifyUsage{1}}, C},
        {"a leading plus", {"--cursor-qualify-usage", "+500"}, worker::Cursor{cursor::QualifyUsage{500}}, C},
        {"the capture is kept as typed",
         {"--cursor-qualify-desktop-approval", chat},
         worker::Cursor{cursor::QualifyDesktopApproval{chat}},
         C},
        {"current approval",
         {"--cursor-qualify-current-approval"},
         worker::Cursor{cursor::QualifyCurrentDesktopApproval{}},
         C},
        {"approval test",
         {"--cursor-approval-test", cursorChat, task},
         worker::Cursor{cursor::ApprovalTest{ChatDesignation(cursorChat), uuid(1)}},
         C},
        {"bind without the flag",
         {"--cursor-bind-account", "acct"},
         worker::Cursor{cursor::BindAccount{"acct", false}},
         C},
        {"bind with the flag next",
         {"--cursor-bind-account", "acct", "--included-only-verified"},
         worker::Cursor{cursor::BindAccount{"acct", true}},
         C},
        {"bind with the flag later",
         {"--cursor-bind-account", "acct", "x", "--included-only-verified"},
         worker::Cursor{cursor::BindAccount{"acct", true}},
         C},
        {"configure",
         {"--cursor-configure"},
         worker::Cursor{cursor::Configure{false, true}},
         C,
         R"({"recovery":false,"approvals":true})"},
        {"qualify",
         {"--cursor-qualify", cursorChat},
         worker::Cursor{cursor::Qualification{ChatDesignation(cursorChat)}},
         C},
        {"qualify permissions",
         {"--cursor-qualify-permissions", cursorChat},
         worker::Cursor{cursor::PermissionQualification{ChatDesignation(cursorChat)}},
         C},
        {"send",
         {"--cursor-send", cursorChat, " go on "},
         worker::Cursor{cursor::Send{ChatDesignation(cursorChat), " go on "}},
         C},

        {"connect", {"--worker-connect-codex"}, worker::ConnectCodexDesktop{}, P},
        {"prepare",
         {"--worker-prepare-codex-chat", "/srv/app", task},
         worker::PrepareCodexDesktopChat{"/srv/app", uuid(1)},
         P},
        {"stop", {"--worker-stop"}, worker::Stop{}, P},
        {"resume", {"--worker-resume"}, worker::Resume{}, P},
        {"routing", {"--worker-routing"}, worker::Routing{routing}, P, json::encodeText(routing)},
        {"first page", {"--worker-work-status"}, worker::WorkPage{0}, Q},
        {"page 3", {"--worker-work-status", "3"}, worker::WorkPage{3}, Q},
        {"a page that is no integer", {"--worker-work-status", "next"}, worker::WorkPage{0}, Q},
        {"current", {"--worker-work-current"}, worker::WorkCurrent{}, PrintedField::workAssignment},
        {"resolve submission",
         {"--worker-resolve-submission", task, "--confirmed-stopped"},
         worker::ResolveContinuation{uuid(1), true},
         P},
        {"assigned",
         {"--worker-work-assigned", task, run},
         worker::WorkAssigned{uuid(1), uuid(2)},
         PrintedField::workAssignment},
        {"history from 0",
         {"--worker-work-history", task, run, "0"},
         worker::WorkHistory{uuid(1), uuid(2), 0},
         PrintedField::workHistory},
        {"work configure",
         {"--worker-work-configure"},
         worker::Work{work::Configure{configuration}},
         Q,
         json::encodeText(configuration)},
        {"report",
         {"--worker-work-report"},
         worker::Work{work::Report{report}},
         PrintedField::accepted,
         json::encodeText(report)},
        {"approve next",
         {"--worker-work-approve-next", task, run, third},
         worker::Work{work::ApproveNextDispatch{uuid(1), uuid(2), uuid(3)}},
         Q},
        {"review remaining",
         {"--worker-work-review-remaining"},
         worker::Work{review},
         Q,
         json::encodeText(review)},
        {"enroll takes both as typed",
         {"--worker-work-enroll", "chat", "rel"},
         worker::Work{work::Enroll{ChatDesignation("chat"), "rel"}},
         Q},
        {"release",
         {"--worker-work-release", "chat"},
         worker::Work{work::RemoveTarget{ChatDesignation("chat")}},
         Q},
        {"cancel task", {"--worker-work-cancel", task}, worker::Work{work::Cancel{uuid(1)}}, Q},
        {"resolve retry",
         {"--worker-work-resolve", task, "retry", "--stopped"},
         worker::Work{work::Resolve{uuid(1), true, true}},
         Q},
        {"resolve cancel",
         {"--worker-work-resolve", task, "cancel", "--stopped"},
         worker::Work{work::Resolve{uuid(1), true, false}},
         Q},
        {"move to the end",
         {"--worker-work-move", task, "end"},
         worker::Work{work::Move{uuid(1), std::nullopt}},
         Q},
        {"move before", {"--worker-work-move", task, run}, worker::Work{work::Move{uuid(1), uuid(2)}}, Q},
        {"one minute",
         {"--worker-schedule", "c", "1", "m"},
         worker::Schedule{ChatDesignation("c"), "m", 1},
         P},
        {"a day",
         {"--worker-schedule", "c", "1440", "m"},
         worker::Schedule{ChatDesignation("c"), "m", 1440},
         P},
        {"minutes with a plus",
         {"--worker-schedule", "c", "+5", "m"},
         worker::Schedule{ChatDesignation("c"), "m", 5},
         P},
        {"cancel action", {"--worker-cancel", task}, worker::Cancel{uuid(1)}, P},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh input for each row, so its count starts at 0. The other member keeps its
        // default.
        Input input{c.input};
        // The source is passed as a function, not as text, so that parse decides whether to read
        // at all.
        const HeadlessCommand built = HeadlessCommand::parse(c.arguments, input.source());
        EXPECT_EQ(built.command, c.command);
        EXPECT_EQ(built.printed, c.printed);
        // Only the words that take JSON read the input.
        EXPECT_EQ(input.reads, c.input.empty() ? 0 : 1);
    }
}

TEST(HeadlessCommand, PutQueuesTheDraftsItem) {
    WorkItemDraft draft;
    draft.id = uuid(9);
    draft.title = "Fix";
    draft.thread = chat;
    Input input{json::encodeText(draft)};
    const HeadlessCommand built = HeadlessCommand::parse({"--worker-work-put"}, input.source());
    // Two variants are opened in turn. The outer get throws if the command is not queue work; the
    // inner get_if gives null for another kind of queue command, which the next line catches
    // before the pointer is used.
    const auto* put = std::get_if<work::Put>(&std::get<worker::Work>(built.command).command);
    ASSERT_NE(put, nullptr);
    EXPECT_EQ(put->item.id, uuid(9));
    // The draft holds its thread as text and the queued item holds a conversation reference, so
    // the key is compared to show that the conversion kept the chat.
    EXPECT_EQ(put->item.thread.key(), chat);
    EXPECT_EQ(built.printed, PrintedField::workQueue);
}

struct Refused {
    const char* name;
    std::vector<std::string> arguments;
    // A view, not a copy: it points into literals or into the strings declared at the top of the
    // test, and both outlive the table.
    std::string_view text;
    // Empty for nearly all rows, as they are refused over their arguments. The row for the
    // remaining-dispatch review sets it, since there the arguments are fine and the decoded
    // command is of the wrong kind.
    std::string input = {};
};

TEST(HeadlessCommand, RefusesWithTheUsageText) {
    // Four words that take a single Cursor chat key share this sentence, so it names the first of
    // them even when another was typed. A plain chat id, an incomplete key and an extra argument
    // are refused alike.
    const std::string chatKey = "Usage: --cursor-inspect-desktop-creation <Cursor chat key>";
    // Shared with the permissions word, whose refusal therefore names the shorter word.
    const std::string qualify = "Usage: --cursor-qualify <discovered Cursor chat key>";
    // The amount must be a positive whole number that fits in 64 signed bits. The row with
    // 9223372036854775808 is one more than the largest such value, so an overflow is refused and
    // does not wrap. "+500" is accepted in the other table, but "+-5" and " 5" are not: one sign
    // at most, and no space before it.
    const std::string usageCents = "Usage: --cursor-qualify-usage <included-monthly-cents>";
    // The limits are tested from outside: 0 and 1441 are refused, where 1 and 1440 pass in the
    // other table. Words such as "ten" get the same sentence as a number out of range.
    const std::string schedule = "Usage: --worker-schedule <chat> <minutes> <message>";
    // Either fault brings this sentence: a choice other than retry or cancel, or a last word that
    // is not exactly --stopped. The similar --confirmed-stopped, which belongs to resolving a
    // submission, does not count here.
    const std::string resolve =
        "Usage: --worker-work-resolve <task UUID> retry|cancel --stopped (after checking the desktop run)";
    // Given for the word alone as well as with arguments after it, so the arguments play no part
    // in the answer.
    const std::string removed = "Background services have been removed. Open Corvane and use its dashboard.";
    // Rows for text that is not UTF-8 expect a sentence of their own instead of the usage, and it
    // is the same for a bad message and a bad chat key. Keywords are matched by exact case, so
    // "END" is neither the end nor an id. Unknown words, a bare prefix and a known word in the
    // wrong case all get the same short answer.
    const Refused cases[] = {
        {"no key", {"--cursor-inspect-desktop-creation"}, chatKey},
        {"not a Cursor key", {"--cursor-inspect-creation-environment", chat}, chatKey},
        {"too many", {"--cursor-select-local-environment", cursorChat, "x"}, chatKey},
        {"repositories", {"--cursor-inspect-creation-repositories", "cursor:cli"}, chatKey},
        {"create without a reservation",
         {"--cursor-create-desktop", cursorChat, "r"},
         "Usage: --cursor-create-desktop <stopped Cursor chat key> <reservation UUID>"},
        {"empty evidence",
         {"--cursor-review-creation-not-pressed", task, "--confirmed-no-press", ""},
         "Usage: --cursor-review-creation-not-pressed <reservation UUID> --confirmed-no-press <review "
         "evidence>"},
        {"unconfirmed",
         {"--cursor-review-creation-not-pressed", task, "--confirmed", "seen"},
         "Usage: --cursor-review-creation-not-pressed <reservation UUID> --confirmed-no-press <review "
         "evidence>"},
        {"zero cents", {"--cursor-qualify-usage", "0"}, usageCents},
        {"two signs", {"--cursor-qualify-usage", "+-5"}, usageCents},
        {"a space", {"--cursor-qualify-usage", " 5"}, usageCents},
        {"beyond 64 bits", {"--cursor-qualify-usage", "9223372036854775808"}, usageCents},
        {"a capture that is no UUID",
         {"--cursor-qualify-desktop-approval", "capture"},
         "Usage: --cursor-qualify-desktop-approval <matched capture UUID>"},
        {"approval test without a reservation",
         {"--cursor-approval-test", cursorChat},
         "Usage: --cursor-approval-test <selected chat key> <reservation UUID>"},
        {"bind without an account",
         {"--cursor-bind-account"},
         "Usage: --cursor-bind-account <account ID> [--included-only-verified]"},
        {"qualify a Codex chat", {"--cursor-qualify", chat}, qualify},
        {"qualify permissions", {"--cursor-qualify-permissions"}, qualify},
        {"send without a message",
         {"--cursor-send", cursorChat},
         "Usage: --cursor-send <discovered Cursor chat key> <message>"},
        {"a relative workspace",
         {"--worker-prepare-codex-chat", "srv/app", task},
         "Usage: --worker-prepare-codex-chat <absolute workspace> <reservation UUID>"},
        {"enable", {"--worker-enable"}, removed},
        {"repair with arguments", {"--worker-repair", "now"}, removed},
        {"unconfirmed stop",
         {"--worker-resolve-submission", task, "--stopped"},
         "Usage: --worker-resolve-submission <action UUID> --confirmed-stopped"},
        {"assigned without a run",
         {"--worker-work-assigned", task, "run"},
         "Usage: --worker-work-assigned <task UUID> <run UUID>"},
        {"offset -1",
         {"--worker-work-history", task, run, "-1"},
         "Usage: --worker-work-history <task UUID> <run UUID> <offset>"},
        {"approve with two ids",
         {"--worker-work-approve-next", task, run},
         "Usage: --worker-work-approve-next <task UUID> <bounds UUID> <completed run UUID>"},
        {"another work command for review",
         {"--worker-work-review-remaining"},
         "Provide the exact remaining-dispatch review",
         json::encodeText(WorkQueueCommand{work::Cancel{uuid(1)}})},
        {"enroll without a workspace",
         {"--worker-work-enroll", "chat"},
         "Usage: --worker-work-enroll <chat UUID> <absolute workspace>"},
        {"release nothing", {"--worker-work-release"}, "Usage: --worker-work-release <chat UUID>"},
        {"cancel a name", {"--worker-work-cancel", "task"}, "Usage: --worker-work-cancel <task UUID>"},
        {"neither retry nor cancel", {"--worker-work-resolve", task, "again", "--stopped"}, resolve},
        {"resolve unconfirmed", {"--worker-work-resolve", task, "retry", "--confirmed-stopped"}, resolve},
        {"END in capitals",
         {"--worker-work-move", task, "END"},
         "Usage: --worker-work-move <task UUID> <before UUID|end>"},
        {"zero minutes", {"--worker-schedule", "c", "0", "m"}, schedule},
        {"a day and a minute", {"--worker-schedule", "c", "1441", "m"}, schedule},
        {"minutes in words", {"--worker-schedule", "c", "ten", "m"}, schedule},
        {"a message that is not UTF-8",
         {"--worker-schedule", "c", "10", "caf\xe9"},
         "The message and every other argument must be UTF-8 text: convert it to UTF-8 and try again"},
        {"a chat that is not UTF-8",
         {"--cursor-send", "cursor:\xff", "m"},
         "The message and every other argument must be UTF-8 text: convert it to UTF-8 and try again"},
        {"cancel nothing", {"--worker-cancel"}, "Usage: --worker-cancel <action UUID>"},
        {"unknown word", {"--worker-x"}, "Unknown worker diagnostic"},
        {"the prefix alone", {"--cursor"}, "Unknown worker diagnostic"},
        {"words match exactly", {"--Worker-status"}, "Unknown worker diagnostic"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Input input{c.input};
        try {
            // The result is dropped because it should never exist: reaching the next line means
            // that the row was accepted, and the test says so.
            HeadlessCommand::parse(c.arguments, input.source());
            ADD_FAILURE() << "accepted";
        } catch (const Refusal& failure) {
            // The view on the right makes this a comparison of characters, not of pointers.
            EXPECT_EQ(failure.what(), c.text);
            // The kind is the same for every row, including the removed services and the text that
            // is not UTF-8: the caller is told that the request was invalid, not that something
            // was unavailable.
            EXPECT_EQ(failure.kind(), Refusal::Kind::invalid);
        }
    }
}

TEST(HeadlessCommand, InputThatDoesNotDecodeEndsTheCommand) {
    // Four ways to fail: no text at all, an object that is never closed, a required key left out,
    // and a number where a boolean belongs. A missing "approvals" is thus an error and is not
    // filled with a default.
    for (const std::string text : {"", "{", R"({"recovery":true})", R"({"recovery":1,"approvals":true})"}) {
        SCOPED_TRACE(text);
        Input input{text};
        // The decoder's own exception passes through parse and is not turned into a Refusal with a
        // usage text, so a caller has to handle both types.
        EXPECT_THROW(HeadlessCommand::parse({"--cursor-configure"}, input.source()), json::DecodingError);
    }
}

} // namespace
} // namespace corvane::headlessCommandTests
