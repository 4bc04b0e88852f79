// Which Codex conversations are the user's: the clients and sources that the real Codex tool
// writes into its app-server threads and its rollouts' "session_meta" records.
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/json/Json.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using json::Json;

// The originator and the source are judged as a pair. The desktop originators pass without a
// source, "codex-tui" needs "cli" or "vscode", and "codex_exec" needs "exec". A parent thread
// rules a conversation out even when that pair fits.
TEST(CodexConversationOrigin, TheDesktopAppsAndTheToolsOwnConversationsAreTheUsers) {
    struct Case {
        const char* name;
        Json conversation;
        // Empty when the conversation is not the user's; the loop derives the expected answer of
        // isUserConversation from it.
        std::optional<AgentProduct> product;
        bool execRun;
    };
    // A source that is an object instead of text, as for a conversation started by another one.
    const Json subAgent = {{"subAgent", {{"thread_spawn", {{"parent_thread_id", "a"}, {"depth", 1}}}}}};
    // The exec rows show the pairing: "codex_exec" with "exec" is accepted, but with "vscode",
    // with no source or with a sub-agent object it has no product. A null source or null parent is
    // treated like a missing one, and letter case counts.
    const Case cases[] = {
        {"desktop app", {{"originator", "Codex Desktop"}}, AgentProduct::codex, false},
        {"desktop app hosted as vscode",
         {{"originator", "Codex Desktop"}, {"source", "vscode"}},
         AgentProduct::codex,
         false},
        {"work desktop", {{"originator", "codex_work_desktop"}}, AgentProduct::chatGPTWork, false},
        {"interactive tool on the daemon",
         {{"originator", "codex-tui"}, {"source", "vscode"}},
         AgentProduct::codex,
         false},
        {"interactive tool on its own",
         {{"originator", "codex-tui"}, {"source", "cli"}},
         AgentProduct::codex,
         false},
        {"exec run", {{"originator", "codex_exec"}, {"source", "exec"}}, AgentProduct::codex, true},
        {"exec without source", {{"originator", "codex_exec"}}, std::nullopt, false},
        {"exec from another host", {{"originator", "codex_exec"}, {"source", "vscode"}}, std::nullopt, false},
        {"interactive tool without source", {{"originator", "codex-tui"}}, std::nullopt, false},
        {"interactive tool as exec", {{"originator", "codex-tui"}, {"source", "exec"}}, std::nullopt, false},
        {"bare app-server client", {{"originator", "corvane"}, {"source", "vscode"}}, std::nullopt, false},
        {"editor extension", {{"originator", "codex_vscode"}, {"source", "vscode"}}, std::nullopt, false},
        {"app-server source", {{"originator", "codex-tui"}, {"source", "appServer"}}, std::nullopt, false},
        {"sub-agent source", {{"originator", "codex-tui"}, {"source", subAgent}}, std::nullopt, false},
        {"sub-agent of an exec run",
         {{"originator", "codex_exec"}, {"source", subAgent}},
         std::nullopt,
         false},
        {"with a parent",
         {{"originator", "codex_exec"}, {"source", "exec"}, {"parentThreadId", "a"}},
         std::nullopt,
         false},
        {"with a null parent",
         {{"originator", "codex-tui"}, {"source", "cli"}, {"parentThreadId", nullptr}},
         AgentProduct::codex,
         false},
        {"null source", {{"originator", "Codex Desktop"}, {"source", nullptr}}, AgentProduct::codex, false},
        {"originator not text", {{"originator", 7}, {"source", "exec"}}, std::nullopt, false},
        {"no originator", {{"source", "cli"}}, std::nullopt, false},
        {"letter case differs", {{"originator", "Codex-TUI"}, {"source", "cli"}}, std::nullopt, false},
        {"not an object", Json::array({"codex-tui"}), std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodexConversationOrigin::product(c.conversation), c.product) << c.name;
        // Ties the two functions together: a conversation is the user's exactly when a product is
        // found for it.
        EXPECT_EQ(CodexConversationOrigin::isUserConversation(c.conversation), c.product.has_value())
            << c.name;
        // Checked separately because an exec run shares its product with the interactive tool. The
        // row with a parent has the exec originator and source and must still give false.
        EXPECT_EQ(CodexConversationOrigin::isExecRun(c.conversation), c.execRun) << c.name;
    }
}

} // namespace
} // namespace corvane
