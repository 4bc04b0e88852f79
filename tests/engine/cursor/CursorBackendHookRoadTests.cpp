/*
 * Sends two hooks along the whole road from an agent process to the registry file: the fake agent
 * runs the built hook tool, the tool connects to a HookServer socket under the harness's home, and
 * the server's handler gives request and peer to the backend. Server and backend share a pool of
 * two threads while the test thread waits for the child program. The results are checked after the
 * server has stopped, the pool has been joined and the backend is gone.
 */
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "networking/hook/HookServer.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ChildProgram.hpp"

#include <boost/asio/thread_pool.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::testing::cursorBackendHookRoadTests {

// Cursor's agent tool (the compiled fake) runs the built hook tool for two events of one chat;
// the hook tool reaches a real hook server, which hands each request and its peer to the backend.
TEST(CursorBackendHookRoad, HooksOfTheAgentToolBecomeTheChatsObservationInTheRegistry) {
    // Found before anything runs on the pool: should they be missing, the test ends before the
    // backend's strand could outlive the pool it belongs to.
    const std::filesystem::path fakeAgent = builtProgram("fake-agent");
    const std::filesystem::path hookTool = builtProgram("corvane-hook");
    CursorBackendHarness harness;
    harness.authorize();
    boost::asio::thread_pool pool(2);
    CursorExecutionBackend& backend = harness.start({}, pool.get_executor());
    blockOn(pool.get_executor(), backend.refresh(true));
    // Without options copy_file throws if the target exists, so nothing else may have put an agent
    // at this path.
    const std::filesystem::path agent = harness.home / ".local/bin/agent";
    std::filesystem::copy_file(fakeAgent, agent);

    // The capitals matter: the key checked below has to end in the same id in lower case.
    const std::string conversation = "6F9619FF-8B86-D011-B42D-00CF4FC964FF";
    const nlohmann::json common = {{"conversation_id", conversation},
                                   {"generation_id", "gen-1"},
                                   {"user_email", CursorBackendHarness::email},
                                   {"workspace_roots", {harness.workspace.string()}}};
    nlohmann::json prompt = common;
    prompt["hook_event_name"] = "beforeSubmitPrompt";
    prompt["prompt"] = "Fix the failing tests";
    nlohmann::json stop = common;
    stop["hook_event_name"] = "stop";
    stop["status"] = "completed";
    const std::filesystem::path events = harness.home / "events.jsonl";
    // dump() without an indent keeps each event on one line, and the temporary stream closes the
    // file at the end of the statement, before the agent starts.
    std::ofstream(events) << prompt.dump() << '\n' << stop.dump() << '\n';

    const AppPaths paths(harness.home / ".local/share/Corvane");
    std::vector<bool> recorded;
    HookServer server(pool.get_executor(), paths.hookSocket(),
                      [&](HookRequest request, HookPeer peer) -> asio::awaitable<HookDecision> {
                          // The test thread reads this vector after pool.join(), so it sees what
                          // the pool threads pushed.
                          recorded.push_back(co_await backend.record(std::move(request), peer));
                          co_return HookDecision::noDecision;
                      });
    server.start();
    const ProgramRun run =
        runProgram(agent,
                   {.arguments = {"--run-hooks"},
                    .environment = {{"HOME", harness.home.path().string()},
                                    {"XDG_DATA_HOME", (harness.home / ".local/share").string()},
                                    {"PATH", "/usr/bin:/bin"},
                                    {"FAKE_AGENT_HOOK", hookTool.string()},
                                    {"FAKE_AGENT_HOOK_EVENTS", events.string()}}},
                   harness.home.path());
    // Stopping the server is itself work on the pool, so it comes before join(), which waits until
    // the pool has nothing left to run.
    blockOn(pool.get_executor(), server.stopAndWait());
    pool.join();
    harness.backend.reset(); // its strand belongs to the pool

    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(recorded, (std::vector<bool>{true, true}));
    const CursorRegistryState state = harness.stored();
    // Ends the test on a wrong count, because the next line indexes the first session.
    ASSERT_EQ(state.sessions.size(), 1U);
    const CursorSessionObservation& observation = state.sessions[0];
    const std::string key = harness.cliTarget(conversation).key();
    EXPECT_EQ(observation.state.thread.id.key(), key);
    EXPECT_TRUE(key.starts_with("cursor:cli:"));
    EXPECT_TRUE(key.ends_with(":6f9619ff-8b86-d011-b42d-00cf4fc964ff"));
    EXPECT_EQ(observation.state.thread.name, "Cursor Managed CLI");
    EXPECT_EQ(observation.state.phase, CodexWorkState::Phase::completed);
    EXPECT_EQ(observation.stopHookVersion, harness.account.cliVersion);
    EXPECT_EQ(observation.context.entrypoint, "cursor-cli");
    // One message for two events: the stop changes the phase and adds no text.
    ASSERT_EQ(observation.state.thread.messages.size(), 1U);
    EXPECT_EQ(observation.state.thread.messages[0].text, "Fix the failing tests");
}

} // namespace corvane::testing::cursorBackendHookRoadTests
