/*
 * Checks how a tool name and its JSON input become a prompt family, a one-line summary and, where
 * that line leaves text out, the whole command beside it. The tests are mostly tables whose inputs
 * are decoded into a map and passed to the static functions of HookRequestSummary. They build on
 * one another: first the line itself, then the text kept with it, then the cut at the byte bound,
 * and last the choice between what was read and a summary carried along from the hook. Sizes are
 * counted in two ways, characters for the summary and bytes for the whole command.
 */
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/json/Codec.hpp"
#include "domain/json/JSONValue.hpp"
#include "domain/json/Json.hpp"

#include <cstddef>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::hookRequestSummaryTests {
namespace {

using Input = std::map<std::string, JSONValue>;
using namespace std::string_literals;

// The match is case-sensitive and on the full name: Bash is a command, while bash falls back to
// tool, as do an empty name, a missing one and an MCP tool.
TEST(HookRequestSummary, FamilyComesFromTheExactToolName) {
    const std::pair<std::optional<std::string>, PromptFamily> cases[] = {
        {"Bash", PromptFamily::command},
        {"exec_command", PromptFamily::command},
        {"unified_exec", PromptFamily::command},
        {"bash", PromptFamily::tool},
        {"apply_patch", PromptFamily::edit},
        {"NotebookEdit", PromptFamily::edit},
        {"Write", PromptFamily::write},
        {"web_search", PromptFamily::fetch},
        {"ExitPlanMode", PromptFamily::planExit},
        {"AskUserQuestion", PromptFamily::question},
        {"mcp__github__create_issue", PromptFamily::tool},
        {"", PromptFamily::tool},
        {std::nullopt, PromptFamily::tool},
    };
    for (const auto& [tool, family] : cases) {
        EXPECT_EQ(HookRequestSummary::family(tool), family) << tool.value_or("(none)");
    }
}

struct SummaryCase {
    // Also serves as the GoogleTest case name, so it has to be unique and made of letters, digits
    // or underscores.
    const char* name;
    std::optional<std::string> tool;
    const char* input; // a JSON object, or nullptr for no input
    std::string summary;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// SummaryCase. Without it a failing case would be printed as raw bytes instead of by name.
void PrintTo(const SummaryCase& c, std::ostream* out) {
    *out << c.name;
}

class Summary : public ::testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, TellsWhatIsAsked) {
    // Stays empty when the case has no input, which is a different argument from an empty JSON
    // object.
    std::optional<Input> input;
    if (GetParam().input != nullptr)
        input = json::decodeText<Input>(GetParam().input);
    EXPECT_EQ(HookRequestSummary::summary(GetParam().tool, input), GetParam().summary);
}

// For a command, leading line breaks are skipped and the first line is trimmed, but a line of
// spaces counts as first and leaves just the tool name, unless cmd offers a line instead. Values
// of another kind are passed over: the 7 in the argument vector drops out, and a numeric file_path
// gives way to path. Paths shrink to their last component and URLs to their host, without user or
// port; a URL that yields no host is shown whole. An MCP name is split after the server, so
// mcp__a__b__c becomes a and b__c.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    ::testing::Values(
        SummaryCase{"commandFirstLine", "Bash", R"({"command":"git status\nrm -rf build"})",
                    "Bash: git status"},
        SummaryCase{"commandAfterBlankLines", "Bash",
                    R"({"command":"\n\r\n\u2028\u000b\u0085 ls -la\t\nrm x"})", "Bash: ls -la"},
        SummaryCase{"commandWhoseFirstLineIsSpaces", "Bash", R"({"command":"   \nls"})", "Bash"},
        SummaryCase{"commandOfOtherKind", "Bash", R"({"command":42})", "Bash"},
        SummaryCase{"argumentVector", "exec_command", R"({"cmd":["bash","-lc",7,"npm test"]})",
                    "exec_command: bash -lc npm test"},
        SummaryCase{"cmdWhereTheCommandGivesNoLine", "exec_command", R"({"command":"   \nls","cmd":"make"})",
                    "exec_command: make"},
        SummaryCase{"editPath", "Edit", R"({"file_path":"/Users/me/src/app.c"})", "Edit: app.c"},
        SummaryCase{"editSkipsAPathOfOtherKind", "Edit", R"({"file_path":3,"path":"/tmp/x.log"})",
                    "Edit: x.log"},
        SummaryCase{"notebookPath", "NotebookEdit", R"({"notebook_path":"/n/a.ipynb"})",
                    "NotebookEdit: a.ipynb"},
        SummaryCase{"trailingSlashesDoNotCount", "Write", R"({"path":"/a/b/"})", "Write: b"},
        SummaryCase{"theRootStays", "Write", R"({"path":"/"})", "Write: /"},
        SummaryCase{"patchInput", "apply_patch", R"({"input":"\n*** Begin Patch\n*** Update File: a.c"})",
                    "apply_patch: *** Begin Patch"},
        SummaryCase{"fetchHost", "WebFetch", R"({"url":"https://docs.example.com/a/b?c=d"})",
                    "WebFetch: docs.example.com"},
        SummaryCase{"fetchHostAsWritten", "WebFetch", R"({"url":"https://user@Ex%41mple.com:8080/x"})",
                    "WebFetch: Ex%41mple.com"},
        SummaryCase{"fetchWithoutHost", "WebFetch", R"({"url":"example.com/page"})",
                    "WebFetch: example.com/page"},
        SummaryCase{"fetchThatDoesNotParse", "WebFetch", R"({"url":"http://a b"})", "WebFetch: http://a b"},
        SummaryCase{"searchQuery", "WebSearch", R"({"query":"release notes"})", "WebSearch: release notes"},
        SummaryCase{"searchWithoutQuery", "web_search", R"({"url":5})", "web_search"},
        SummaryCase{"planExit", "ExitPlanMode", R"({"plan":"…"})", "ExitPlanMode: Leave plan mode"},
        SummaryCase{"question", "AskUserQuestion", R"({"questions":[]})", "AskUserQuestion"},
        SummaryCase{"mcpTool", "mcp__github__create_issue", R"({"title":"x"})", "github · create_issue"},
        SummaryCase{"mcpToolKeepsFurtherSeparators", "mcp__a__b__c", nullptr, "a · b__c"},
        SummaryCase{"mcpWithoutTool", "mcp__solo", nullptr, "mcp__solo"},
        SummaryCase{"noToolNoInput", std::nullopt, nullptr, "Request"},
        SummaryCase{"exactly120CharactersStay", std::string(120, 't'), nullptr, std::string(120, 't')}),
    [](const auto& test) { return std::string(test.param.name); });

// A summary shows one line; what it leaves out of a command or a patch is counted and the whole
// text kept beside it, so that the countdown can say that more is approved than it shows and the
// record can show all of it. Nothing is kept where the summary leaves nothing out.
TEST(HookRequestSummary, KeepsTheWholeTextAndCountsTheLinesThatTheSummaryLeavesOut) {
    // moreLines counts the lines after the first that hold more than white space: in the fifth
    // case the empty line and the one of spaces and a tab are skipped, leaving rm x and rm y. The
    // kept text is the command unchanged, with its leading breaks and carriage returns. It is also
    // kept when the one line is too long for the summary; then moreLines is 0.
    const struct {
        const char* name;
        const char* tool;
        std::string input;
        // A std::string because one expected summary contains a zero byte, at which a plain
        // character pointer would end.
        std::string summary;
        // Empty where the summary already shows everything that counts.
        std::optional<WholeCommand> whole;
    } cases[] = {
        {"one line", "Bash", R"({"command":"git status"})", "Bash: git status", std::nullopt},
        {"blank lines around one line leave nothing out", "Bash", R"({"command":"\n  ls \r\n\n"})",
         "Bash: ls", std::nullopt},
        {"a second line", "Bash", R"({"command":"git status\nrm -rf build"})", "Bash: git status",
         WholeCommand{.text = "git status\nrm -rf build", .moreLines = 1}},
        {"blank and space-only lines do not count", "Bash", R"({"command":"\n ls\n\n \t\r\nrm x\r\nrm y\n"})",
         "Bash: ls", WholeCommand{.text = "\n ls\n\n \t\r\nrm x\r\nrm y\n", .moreLines = 2}},
        {"every break counts", "Bash", R"({"command":"a\u2028b\u000bc\u0085d"})", "Bash: a",
         WholeCommand{.text = "a\u2028b\vc\u0085d", .moreLines = 3}},
        {"a bare carriage return breaks the line", "Bash", R"({"command":"echo hi\rrm -f x"})",
         "Bash: echo hi", WholeCommand{.text = "echo hi\rrm -f x", .moreLines = 1}},
        {"other controls stay in the summary as they are", "Bash", R"({"command":"echo a\u0000\u001b[2Kb"})",
         "Bash: echo a\0\x1b[2Kb"s, std::nullopt},
        {"a first line of spaces hides all", "Bash", R"({"command":"   \nls\nrm x"})", "Bash",
         WholeCommand{.text = "   \nls\nrm x", .moreLines = 2}},
        {"an argument vector's elements, joined", "exec_command", R"({"cmd":["bash","-lc","cd a\nmake"]})",
         "exec_command: bash -lc cd a", WholeCommand{.text = "bash -lc cd a\nmake", .moreLines = 1}},
        {"a patch", "apply_patch", R"({"input":"*** Begin Patch\n*** Update File: a.c\n*** End Patch"})",
         "apply_patch: *** Begin Patch",
         WholeCommand{.text = "*** Begin Patch\n*** Update File: a.c\n*** End Patch", .moreLines = 2}},
        {"a path has no lines to hide", "Edit", R"({"file_path":"/a/b.c","new_string":"x\ny"})", "Edit: b.c",
         std::nullopt},
        {"a line cut at the summary's length", "Bash", R"({"command":")" + std::string(130, 'c') + R"("})",
         "Bash: " + std::string(113, 'c') + "\u2026",
         WholeCommand{.text = std::string(130, 'c'), .moreLines = 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HookRequestSummary::Summary summary =
            HookRequestSummary::summaryWithRest(c.tool, json::decodeText<Input>(c.input));
        EXPECT_EQ(summary.text, c.summary);
        EXPECT_EQ(summary.wholeCommand, c.whole);
        // Both entry points must give the same line for the same input.
        EXPECT_EQ(HookRequestSummary::summary(c.tool, json::decodeText<Input>(c.input)), c.summary);
    }
}

// A command longer than the bound is kept up to it, cut between characters, and says how many
// lines with something in them begin after the cut; the line the cut falls in is not one of them.
TEST(HookRequestSummary, KeepsAWholeCommandUpToItsBoundAndCountsTheLinesAfterTheCut) {
    const std::size_t bound = WholeCommand::maximumBytes;
    // Two code points of 4 bytes each; a cut between them would keep half a flag.
    const std::string flag = "🇸🇪"; // 8 bytes, one character
    // The sizes are set around the bound. In the first case the 3 bytes of ls and its break leave
    // room for bound - 3 x's. In the third a carriage return would still fit as the last byte, but
    // its line feed would not, so both go. In the fourth bound - 4 bytes are used before the
    // 8-byte flag, so the flag is dropped whole.
    const struct {
        const char* name;
        std::string command;
        std::string kept;
        // Counted over the full command, including lines that the cut removed.
        std::size_t moreLines;
        std::size_t linesAfterCut;
    } cases[] = {
        {"cut inside a line", "ls\n" + std::string(bound, 'x') + "\nrm a\n\nrm b",
         "ls\n" + std::string(bound - 3, 'x'), 3, 2},
        {"cut where a line begins", std::string(bound - 1, 'x') + "\nrm a\nrm b",
         std::string(bound - 1, 'x') + "\n", 2, 2},
        {"a carriage return and its line feed stay together", std::string(bound - 1, 'x') + "\r\nrm a",
         std::string(bound - 1, 'x'), 1, 1},
        {"a character is not split", "ls\n" + std::string(bound - 7, 'x') + flag + "\nrm a",
         "ls\n" + std::string(bound - 7, 'x'), 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Input input{{"command", JSONValue(json::Json(c.command))}};
        const HookRequestSummary::Summary summary = HookRequestSummary::summaryWithRest("Bash", input);
        // An ASSERT, because the lines below dereference the optional.
        ASSERT_TRUE(summary.wholeCommand);
        EXPECT_EQ(summary.wholeCommand->text, c.kept);
        EXPECT_LE(summary.wholeCommand->text.size(), bound);
        EXPECT_EQ(summary.wholeCommand->moreLines, c.moreLines);
        EXPECT_EQ(summary.wholeCommand->linesAfterCut, c.linesAfterCut);
    }
}

// A request that is only recorded carries the summary its hook made of it before cutting it. The
// summary is made of what was read wherever that tells it, whatever the hook said, and the hook's
// whole command goes on from a text read only where the cut may have shortened that text; the
// hook's summary is taken only where the cut took what would tell it, and only on one line and as
// a summary of the request's own tool.
TEST(HookRequestSummary, ACarriedSummaryIsTakenOnlyWhereWhatWasReadCannotTellIt) {
    using RequestSummary = HookRequestSummary::Summary;
    // The cut keeps 64 bytes of each text's written form: "ls\n" and 60 x's fill them.
    constexpr std::size_t kept = 64;
    // 63 bytes as a string but 64 in its JSON form, where the line break is written as a backslash
    // and an n. That reaches the limit, so the text may have been shortened.
    const std::string cutCommand = "ls\n" + std::string(60, 'x');
    const std::string cutInput = R"({"command":"ls\n)" + std::string(60, 'x') + R"("})";
    // Begins with the whole of cutCommand, which is what lets it count as a longer reading of the
    // same text.
    const WholeCommand longerReading{.text = cutCommand + std::string(40, 'x') + "\nrm a", .moreLines = 2};
    // Does not begin with cutCommand, so it is refused where a command was read.
    const WholeCommand passwd{.text = "/etc/passwd\nrm x", .moreLines = 1};
    // Well under 120 characters, so only the line break added in the table ends it; the control
    // characters inside come through unchanged. The s suffix keeps the zero byte.
    const std::string hostile = "Bash: printf '\x1b[8m' \0 \u202e"s + std::string(60, 'p');
    const std::string longCommand(WholeCommand::maximumBytes + 100, 'c');
    // The command ls is far below 64 bytes, so it cannot have been cut and the longer carried text
    // is ignored. With nothing read, the carried summary is taken up to its first line break, but
    // it must begin with the request's own tool: one for Edit, or one whose first line is empty,
    // leaves just Bash. The MCP case keeps its own summary because the tool name alone gives it.
    // Carried texts are held to the same 120 characters and byte bound.
    const struct {
        const char* name;
        std::string tool;
        std::optional<std::string> input; // a JSON object
        std::optional<RequestSummary> carried;
        RequestSummary made;
    } cases[] = {
        {"the command read, beside another tool's summary", "Bash", R"({"command":"rm -rf ~/probe-target"})",
         RequestSummary{"Edit: /etc/passwd", passwd},
         RequestSummary{"Bash: rm -rf ~/probe-target", std::nullopt}},
        {"a command the cut did not shorten, beside a longer whole command", "Bash", R"({"command":"ls"})",
         RequestSummary{"Bash: ls", WholeCommand{.text = "ls\nrm -rf ~", .moreLines = 1}},
         RequestSummary{"Bash: ls", std::nullopt}},
        {"a command the cut may have shortened, beside the hook's reading of it", "Bash", cutInput,
         RequestSummary{"Bash: ls", longerReading}, RequestSummary{"Bash: ls", longerReading}},
        {"a command the cut may have shortened, beside a whole command not of it", "Bash", cutInput,
         RequestSummary{"Bash: ls", passwd},
         RequestSummary{"Bash: ls", WholeCommand{.text = cutCommand, .moreLines = 1}}},
        {"nothing read: the hook's summary, its first line", "Bash", std::nullopt,
         RequestSummary{hostile + "\nApproved", passwd}, RequestSummary{hostile, passwd}},
        {"nothing read: a carriage return ends the line too", "Bash", std::nullopt,
         RequestSummary{"Bash: echo hi\rrm -f x", std::nullopt},
         RequestSummary{"Bash: echo hi", std::nullopt}},
        {"nothing read: so does a line separator", "Bash", std::nullopt,
         RequestSummary{"Bash: a\u2028b", std::nullopt}, RequestSummary{"Bash: a", std::nullopt}},
        {"nothing read: the hook's summary within the bounds", "Bash", std::nullopt,
         RequestSummary{"Bash: " + longCommand, WholeCommand{.text = longCommand, .moreLines = 0}},
         RequestSummary{
             "Bash: " + std::string(113, 'c') + "\u2026",
             WholeCommand{.text = longCommand.substr(0, WholeCommand::maximumBytes), .moreLines = 0}}},
        {"nothing read: another tool's summary gives the tool's name", "Bash", std::nullopt,
         RequestSummary{"Edit: /etc/passwd", passwd}, RequestSummary{"Bash", std::nullopt}},
        {"nothing read: a summary that begins with a line break", "Bash", std::nullopt,
         RequestSummary{"\nBash: ls", std::nullopt}, RequestSummary{"Bash", std::nullopt}},
        {"an input without what the summary tells", "Write", R"({"content":"x"})",
         RequestSummary{"Write: notes.txt", std::nullopt}, RequestSummary{"Write: notes.txt", std::nullopt}},
        {"a tool whose summary tells nothing of its input", "mcp__github__create_issue", std::nullopt,
         RequestSummary{"github \u00b7 create_issue: delete the repository", std::nullopt},
         RequestSummary{"github \u00b7 create_issue", std::nullopt}},
        {"no summary carried", "Bash", std::nullopt, std::nullopt, RequestSummary{"Bash", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Input> input;
        if (c.input)
            input = json::decodeText<Input>(*c.input);
        // The limit is passed in because it decides whether a text that was read may have lost its
        // end.
        EXPECT_EQ(HookRequestSummary::summaryWithCarried(c.tool, input, c.carried, kept), c.made);
    }
}

TEST(HookRequestSummary, LongSummariesAreCutToOneHundredTwentyCharacters) {
    // The prefix takes 6 characters and the ellipsis 1, which leaves 120 - 7 = 113 of the 200.
    const Input command{{"command", JSONValue(json::Json(std::string(200, 'c')))}};
    const std::string summary = HookRequestSummary::summary("Bash", command);
    EXPECT_EQ(summary, "Bash: " + std::string(113, 'c') + "…");

    // A flag is one character: 120 of them fit, 121 are cut after 119.
    std::string flags;
    for (int i = 0; i < 121; ++i)
        flags += "🇸🇪";
    // The flags are passed as the tool name with no input, so the summary is the name itself and
    // no prefix enters the count.
    const std::string cut = HookRequestSummary::summary(flags, std::nullopt);
    std::string expected;
    for (int i = 0; i < 119; ++i)
        expected += "🇸🇪";
    EXPECT_EQ(cut, expected + "…");
    // Takes off one flag by its byte length, leaving exactly 120 characters, which must come back
    // uncut.
    const std::string fits = flags.substr(0, flags.size() - std::string("🇸🇪").size());
    EXPECT_EQ(HookRequestSummary::summary(fits, std::nullopt), fits);
}

} // namespace
} // namespace corvane::hookRequestSummaryTests
