/*
 * Checks the backend's life from construction to shutdown and what its snapshot shows. The harness
 * writes the registry file, and starting builds a backend from what is there, so each test
 * arranges the file before it starts. A missing file gives an empty, paused backend, while a link
 * or a file of another owner makes construction throw. The last test records hooks and compares
 * the full chat with the shortened one in the snapshot.
 */
#include "domain/core/Error.hpp"
#include "engine/cursor/CursorExecutionBackend.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace corvane::testing::cursorExecutionBackendTests {

TEST(CursorExecutionBackend, AMissingRegistryGivesTheEmptyStatePausedAndNotStopped) {
    CursorBackendHarness harness;
    CursorExecutionBackend& backend = harness.start();

    EXPECT_EQ(harness.run(backend.status()), (CursorBackendStatus{.paused = true, .stopped = false}));
    EXPECT_EQ(harness.run(backend.snapshot()), CursorSnapshot{});
    // Checked after the status and the snapshot were asked for, so reading them must not create
    // the file either.
    EXPECT_FALSE(std::filesystem::exists(harness.root / "registry.json")) << "construction writes nothing";
}

TEST(CursorExecutionBackend, ARegistryThatIsALinkOrAnotherUsersFileMakesConstructionThrow) {
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& file, const std::filesystem::path& elsewhere)>
            arrange;
    };
    const Case cases[] = {
        {"link",
         [](const std::filesystem::path& file, const std::filesystem::path& elsewhere) {
             // The content is moved, not damaged, and can still be read through the link, so only
             // the link itself can cause the failure.
             std::filesystem::rename(file, elsewhere);
             std::filesystem::create_symlink(elsewhere, file);
         }},
        {"another user's file",
         [](const std::filesystem::path& file, const std::filesystem::path&) {
             if (::chown(file.c_str(), ::getuid() + 1, static_cast<gid_t>(-1)) != 0)
                 GTEST_SKIP() << "only the superuser can give a file away";
         }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        CursorBackendHarness harness;
        // Creates the registry file that `arrange` then moves or gives away.
        harness.authorize();
        testCase.arrange(harness.root / "registry.json", harness.home / "elsewhere.json");
        EXPECT_THROW(harness.start(), Error);
        EXPECT_EQ(harness.backend, nullptr);
    }
}

TEST(CursorExecutionBackend, PausesStartNewCreationGenerationsAndShutdownIsFinal) {
    CursorBackendHarness harness;
    CursorExecutionBackend& backend = harness.start();

    // The backend is already paused at this point, yet each of the two calls counts, which gives
    // generation 2. Lifting the pause adds nothing.
    harness.run(backend.setPaused(true));
    harness.run(backend.setPaused(true));
    EXPECT_EQ(harness.run(backend.status()).creationGeneration, 2U);
    harness.run(backend.setPaused(false));
    EXPECT_EQ(harness.run(backend.status()), (CursorBackendStatus{.paused = false, .creationGeneration = 2}));

    harness.run(backend.shutdown());
    // The call is accepted after shutdown and does not throw, but `stopped` stays true and the
    // generation stays 2.
    harness.run(backend.setPaused(false));
    EXPECT_EQ(harness.run(backend.status()),
              (CursorBackendStatus{.paused = false, .stopped = true, .creationGeneration = 2}));
}

TEST(CursorExecutionBackend, TheSnapshotLeavesOutMessagesAndAnswersAndShowsTheStoredReservations) {
    CursorBackendHarness harness;
    harness.authorize();
    const CursorCLIPreparation preparation{.id = platform::randomUuid(),
                                           .accountID = harness.account.id,
                                           .workspace = harness.workspace.string(),
                                           .executable = harness.installation.cli().string(),
                                           .cliVersion = "2025.12.01",
                                           .nativeID = std::nullopt,
                                           .date = harness.clock->now()};
    // Stored before the start, so the backend finds the reservation in the registry.
    harness.store([&](CursorRegistryState& state) { state.preparations = std::vector{preparation}; });
    CursorExecutionBackend& backend = harness.start();
    harness.readAccount();
    ASSERT_TRUE(harness.record(harness.hook("beforeSubmitPrompt")));
    HookRequest answer = harness.hook("afterAgentResponse");
    answer.cursorEvent->text = "All done";
    ASSERT_TRUE(harness.record(answer));
    harness.run(backend.refresh(false));

    // The full chat is checked first: it proves that the message and the answer were recorded, so
    // their absence from the snapshot means they were left out there.
    const std::vector<CodexThreadState> whole = harness.run(backend.discover({}));
    ASSERT_EQ(whole.size(), 1U);
    EXPECT_EQ(whole[0].finalResponse, "All done");
    EXPECT_EQ(whole[0].messages.size(), 1U);
    const CursorSnapshot snapshot = harness.run(backend.snapshot());
    ASSERT_EQ(snapshot.chats.size(), 1U);
    EXPECT_TRUE(snapshot.chats[0].messages.empty());
    EXPECT_FALSE(snapshot.chats[0].finalResponse);
    // An answer alone does not end the turn; no stop hook was recorded, so the chat still counts
    // as running.
    EXPECT_EQ(snapshot.chats[0].phase, "running");
    EXPECT_EQ(snapshot.preparations, std::vector{preparation});
}

} // namespace corvane::testing::cursorExecutionBackendTests
