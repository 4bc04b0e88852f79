/*
 * Checks how a hook request is turned into the prompt the user sees: its id, label, surface,
 * summary and whole command. Two builders make a request and its terminal context with fixed
 * values, and each test changes only the parts it is about before it calls
 * HookPromptMapper::prompt and compares the result. The mapping is called directly, with no
 * engine, socket or clock, and the tests share no state, so they can run in any order.
 */
#include "domain/approval/Agent.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/HookRequestSummary.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/approval/Surface.hpp"
#include "domain/approval/WholeCommand.hpp"
#include "domain/json/Json.hpp"
#include "domain/text/Graphemes.hpp"
#include "engine/sources/HookPromptMapper.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::hookPromptMapperTests {
namespace {

// The command has two lines so that tests can tell the summary, which shows the first, from the
// whole command, which keeps both and counts one more line.
HookRequest request(Agent agent, HookContext context, std::optional<std::string> cwd = std::nullopt) {
    HookPayload payload;
    payload.hookEventName = "PermissionRequest";
    payload.sessionID = "session-7";
    payload.cwd = std::move(cwd);
    payload.toolName = "Bash";
    payload.toolInput =
        std::map<std::string, JSONValue>{{"command", JSONValue(json::Json("git status\ngit diff"))}};
    // The id is written in lower case here, while the prompt id expected below has it in upper
    // case: the prompt carries the id's own text form, not the spelling it was parsed from.
    return HookRequest(*Uuid::parse("0f8fad5b-d9cb-469f-a165-70867728950e"), agent, payload,
                       std::move(context), 118);
}

// The tty is the same for every context made here, so a Terminal surface expected from one carries
// "ttys004", while a plain HookContext() leads to a surface with no tty.
HookContext context(std::optional<std::string> entrypoint, std::optional<std::string> termProgram,
                    std::optional<std::string> iTermSession = std::nullopt) {
    HookContext made;
    made.entrypoint = std::move(entrypoint);
    made.termProgram = std::move(termProgram);
    made.iTermSessionID = std::move(iTermSession);
    made.tty = "ttys004";
    return made;
}

TEST(HookPromptMapper, APromptCarriesTheRequestIdAndWhatItsToolAsks) {
    // With an empty context the label and the surface fall back to the name "Terminal", and only
    // the last part of the working directory, "proj", is shown.
    const AgentPrompt prompt =
        HookPromptMapper::prompt(request(Agent::claudeCode, HookContext(), "/tmp/proj"));
    EXPECT_EQ(prompt,
              (AgentPrompt{.id = PromptID{"hook|0F8FAD5B-D9CB-469F-A165-70867728950E"},
                           .source = SourceID::hooks,
                           .agent = Agent::claudeCode,
                           .channel = Channel::hook,
                           .surface = surface::Terminal{"Terminal", std::nullopt},
                           .label = "Terminal · proj",
                           .summary = "Bash: git status",
                           .family = PromptFamily::command,
                           .observeOnly = false,
                           // "git diff" is approved too
                           .wholeCommand = WholeCommand{.text = "git status\ngit diff", .moreLines = 1}}));
}

// A request that is only recorded, cut by the hook to fit the socket, is summarised as the hook
// read it where the cut took the tool input, within a summary's bounds, and otherwise as what was
// read of it says; one that may be decided is told by what it asks, whatever it says of itself.
TEST(HookPromptMapper, ACutRequestKeepsTheSummaryTheHookMadeOfItWhereTheCutTookTheInput) {
    // Names another command than the tool input that request() builds, so the result shows which
    // of the two the mapper used.
    const HookRequestSummary::Summary removal{
        .text = "Bash: rm -rf ~/probe-target",
        .wholeCommand = WholeCommand{.text = "rm -rf ~/probe-target\nls", .moreLines = 1}};
    const HookRequestSummary::Summary read{"Bash: git status",
                                           WholeCommand{.text = "git status\ngit diff", .moreLines = 1}};
    // Passes the whole command's limit by 1000 bytes. The expected text is "Bash: " (6), 113
    // letters and the ellipsis, 120 characters in all, and the whole command is cut to exactly its
    // maximum; moreLines stays 0 because the command has a single line.
    const std::string longCommand(WholeCommand::maximumBytes + 1000, 'c');
    // The carried summary is shown only where inputBytes is set and the tool input is gone. With
    // the input still there, cut or not, the summary is worked out from it, so a request cannot
    // describe itself as something milder than what it asks.
    const struct {
        const char* name;
        std::optional<std::int64_t> inputBytes;
        bool inputKept;
        HookRequestSummary::Summary carried;
        HookRequestSummary::Summary shown;
    } cases[] = {
        {"read whole", std::nullopt, true, removal, read},
        {"cut to fit the socket, its input kept", 400000, true, removal, read},
        {"cut to fit the socket, its input taken", 400000, false, removal, removal},
        {"cut, with a summary past the bounds",
         400000,
         false,
         {"Bash: " + longCommand, WholeCommand{.text = longCommand, .moreLines = 0}},
         {"Bash: " + std::string(113, 'c') + "\u2026",
          WholeCommand{.text = longCommand.substr(0, WholeCommand::maximumBytes), .moreLines = 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HookRequest cut = request(Agent::claudeCode, HookContext());
        cut.inputBytes = c.inputBytes;
        if (!c.inputKept)
            cut.payload.toolInput.reset();
        cut.summary = c.carried;
        const AgentPrompt prompt = HookPromptMapper::prompt(cut);
        EXPECT_EQ(prompt.summary, c.shown.text);
        EXPECT_EQ(prompt.wholeCommand, c.shown.wholeCommand);
        // The family does not depend on the input: it is still a command when only the tool's name
        // is left.
        EXPECT_EQ(prompt.family, PromptFamily::command);
    }
}

TEST(HookPromptMapper, TheLabelNamesTheTerminalOrTheEntryPointAndTheFolder) {
    // A known terminal name wins over the entry points "cli" and "cursor-cli", but
    // "cursor-desktop" wins over the terminal. A terminal name with no display form, such as
    // "kitty", is shown as it is. A trailing slash does not hide the folder's name, "/" stands for
    // itself, and an empty directory adds no folder.
    const struct {
        std::optional<std::string> entrypoint;
        std::optional<std::string> termProgram;
        std::optional<std::string> cwd;
        std::string label;
    } cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, "Terminal"},
        {"cli", std::nullopt, std::nullopt, "Claude (cli)"},
        {"cli", "vscode", "/Users/me/proj/", "VS Code · proj"},
        {"cursor-desktop", "iTerm.app", "/w/app", "Cursor desktop · app"},
        {"cursor-cli", std::nullopt, std::nullopt, "Cursor CLI"},
        {"cursor-cli", "ghostty", std::nullopt, "Ghostty"},
        {std::nullopt, "iTerm.app", std::nullopt, "iTerm2"},
        {std::nullopt, "Apple_Terminal", std::nullopt, "Terminal"},
        {std::nullopt, "WarpTerminal", std::nullopt, "Warp"},
        {std::nullopt, "kitty", "/", "kitty · /"},
        {std::nullopt, std::nullopt, "", "Terminal"},
    };
    for (const auto& c : cases) {
        // The agent is Claude Code in every case, so the Cursor labels come from the entry point
        // alone.
        const AgentPrompt prompt =
            HookPromptMapper::prompt(request(Agent::claudeCode, context(c.entrypoint, c.termProgram), c.cwd));
        EXPECT_EQ(prompt.label, c.label) << c.label;
    }
}

TEST(HookPromptMapper, TheSurfaceIsTheCursorChatTheITermSessionOrTheTerminal) {
    // The first two cases share one context and differ in the agent: only a Cursor request from
    // the desktop entry point becomes a chat, named by the request's session id, and Claude Code's
    // goes to the iTerm session. An empty iTerm session id counts as none, so the third case falls
    // through to the terminal.
    const struct {
        Agent agent;
        HookContext context;
        Surface surface;
    } cases[] = {
        {Agent::cursor, context("cursor-desktop", std::nullopt, "ABC"), surface::CursorDesktop{"session-7"}},
        {Agent::claudeCode, context("cursor-desktop", std::nullopt, "ABC"), surface::ITermSession{"ABC"}},
        {Agent::claudeCode, context(std::nullopt, "iTerm.app", ""), surface::Terminal{"iTerm2", "ttys004"}},
        {Agent::cursor, context("cursor-cli", std::nullopt), surface::Terminal{"Cursor CLI", "ttys004"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HookPromptMapper::prompt(request(c.agent, c.context)).surface, c.surface);
    }
}

TEST(HookPromptMapper, AgentSuppliedTextIsCutAtAFixedNumberOfCharacters) {
    // A folder name of a million characters, each "e" with a combining accent: a cut inside a
    // character would leave a lone accent or half a UTF-8 sequence.
    std::string folder;
    // Each repeat is three bytes in UTF-8 but one character, so 333333 of them make 999999 bytes,
    // and a cut that counted bytes would give another result than one that counts characters.
    for (int i = 0; i < 1000000 / 3; ++i)
        folder += "e\u0301";
    const AgentPrompt prompt =
        HookPromptMapper::prompt(request(Agent::claudeCode, HookContext(), "/w/" + folder));
    EXPECT_EQ(text::graphemeCount(prompt.label), AgentPrompt::maximumLabelLength);
    // "Terminal · " takes 11 characters and the ellipsis 1, which leaves the folder the limit less
    // 12.
    EXPECT_EQ(prompt.label,
              "Terminal · " + text::graphemePrefix(folder, AgentPrompt::maximumLabelLength - 12) + "…");

    const std::string huge(1000000, 'x');
    // The ellipsis counts towards the limit, so one character fewer of the text is kept.
    const std::string cut = std::string(surface::maximumTextLength - 1, 'x') + "…";
    const struct {
        Agent agent;
        HookContext context;
        Surface surface;
    } cases[] = {
        {Agent::claudeCode, context(std::nullopt, std::nullopt, huge), surface::ITermSession{cut}},
        {Agent::claudeCode, context(std::nullopt, huge), surface::Terminal{cut, "ttys004"}},
    };
    for (const auto& c : cases) {
        const AgentPrompt cutPrompt = HookPromptMapper::prompt(request(c.agent, c.context));
        EXPECT_EQ(cutPrompt.surface, c.surface);
        // The terminal's name goes into the label as well, where the label's own limit applies,
        // not that of the surface's texts.
        EXPECT_LE(text::graphemeCount(cutPrompt.label), AgentPrompt::maximumLabelLength);
    }
    // The tty is cut apart from the terminal's name: here the name is short and stays whole.
    HookContext longTerminal = context(std::nullopt, std::nullopt);
    longTerminal.tty = huge;
    EXPECT_EQ(HookPromptMapper::prompt(request(Agent::claudeCode, longTerminal)).surface,
              Surface(surface::Terminal{"Terminal", cut}));
    // The session id becomes the chat's id on a Cursor desktop surface, so it needs the same bound
    // as the terminal texts.
    HookRequest longChat = request(Agent::cursor, context("cursor-desktop", std::nullopt));
    longChat.payload.sessionID = huge;
    EXPECT_EQ(HookPromptMapper::prompt(longChat).surface, Surface(surface::CursorDesktop{cut}));
}

} // namespace
} // namespace corvane::hookPromptMapperTests
