// The road of a bounded command-line delivery test: a lease for the test prompt, the send, a
// managed run of Cursor's agent tool (the compiled fake) that answers the reply, and the refresh
// that reads command-line delivery as qualified.

#include "domain/agent/CursorQualificationPrompt.hpp"
#include "domain/text/Text.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/ScopedEnvironment.hpp"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

namespace corvane::testing::cursorBackendDeliveryRoadTests {

TEST(CursorBackendDeliveryRoad, ALeasedDeliveryTestRunsTheAgentAndQualifiesTheCommandLine) {
    CursorBackendHarness harness;
    harness.authorize();
    std::filesystem::copy_file(builtProgram("fake-agent"), harness.home / ".local/bin/agent");
    harness.sessions = {harness.readChat(CursorBackendHarness::conversation, "Managed chat")};
    const std::filesystem::path stream = harness.home / "stream.jsonl";
    std::ofstream(stream)
        << R"({"type":"system","session_id":")" << CursorBackendHarness::conversation << "\"}\n"
        << R"({"type":"assistant","request_id":"req-1","message":{"content":"Working"}})" << '\n'
        << R"({"type":"result","subtype":"success","request_id":"req-1","result":"CORVANE-CURSOR-READY"})"
        << '\n';
    const ScopedEnvironment streamVariable("FAKE_AGENT_STREAM", stream.string());
    CursorExecutionBackend& backend = harness.start();
    harness.readAccount();
    harness.run(backend.setPaused(false));
    const CursorTargetReference chat = harness.cliTarget().cursorTarget();
    const std::string prompt(CursorQualificationPrompt::delivery);

    harness.run(backend.prepareQualification(chat, prompt, false, std::nullopt));
    harness.run(backend.deliver(chat, prompt, {}));
    const CursorDispatchIntent intent = harness.stored().dispatches.at(0);
    EXPECT_TRUE(intent.qualification);

    // The run's output, then the refresh that reads it; the child is reaped on the test's loop.
    const std::filesystem::path output = harness.runFolder(intent.id) / "stdout.jsonl";
    CursorSnapshot snapshot;
    testing::eventually([&] {
        harness.readAccount();
        snapshot = harness.run(backend.snapshot());
        return snapshot.cli.qualified;
    });
    EXPECT_EQ(snapshot.cli,
              (AgentCapability{true, "Managed CLI delivery qualified for " + harness.account.cliVersion}));

    std::ifstream log(harness.home / ".local/bin/agent-log.jsonl");
    std::string line;
    ASSERT_TRUE(std::getline(log, line));
    const nlohmann::json record = nlohmann::json::parse(line);
    EXPECT_EQ(record["environment"]["CORVANE_CURSOR_RUN_ID"], intent.id.text());
    EXPECT_EQ(intent.id.text(), text::uppercased(intent.id.text()));
    EXPECT_TRUE(std::filesystem::exists(output));
}

} // namespace corvane::testing::cursorBackendDeliveryRoadTests
