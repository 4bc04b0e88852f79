// The real codex tool installed by the set-up, queueing offline into a fresh Codex home.
#include "domain/core/Uuid.hpp"
#include "networking/codex/CodexNativeQueue.hpp"
#include "networking/codex/CodexQueueClient.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/support/RealAgent.hpp"
#include "tests/support/ScopedEnvironment.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace corvane {
namespace {

namespace fs = std::filesystem;

TEST(RealCodexQueue, AnUnknownThreadIsNotFoundAndTheNativeQueueStaysEmptyAndUnchanged) {
    const testing::RealAgent codex = testing::realAgent("codex");
    if (!codex.unavailable.empty())
        GTEST_SKIP() << codex.unavailable;
    const testing::TemporaryDirectory folder;
    const fs::path codexHome = folder / "codex-home";
    fs::create_directories(codexHome);
    fs::create_directories(folder / "home");
    fs::create_directories(folder / "tmp");
    const testing::ScopedEnvironment home("HOME", (folder / "home").string());
    const testing::ScopedEnvironment temporary("TMPDIR", (folder / "tmp").string());

    // A message that begins with "-" arrives as the message, not as an option of the tool.
    const CodexQueueClient client(CodexConnectionSetup{}, 30, codexHome);
    try {
        client.queue(Uuid::random().lowercaseText(), "-x continue", codex.program.string());
        ADD_FAILURE() << "the message was queued";
    } catch (const CodexQueueError& error) {
        EXPECT_EQ(error, CodexQueueError::threadNotFound()) << error.what();
    }

    const fs::path database = codexHome / "queue_1.sqlite";
    struct stat before {};
    ASSERT_EQ(::stat(database.c_str(), &before), 0) << "codex made no queue database";
    EXPECT_TRUE(CodexNativeQueue(codexHome).isEmpty());
    EXPECT_TRUE(CodexNativeQueue(codexHome).isEmpty());
    struct stat after {};
    ASSERT_EQ(::stat(database.c_str(), &after), 0);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    for (const auto& entry : fs::directory_iterator(folder / "tmp"))
        EXPECT_FALSE(entry.path().filename().string().starts_with("corvane-queue-")) << entry.path();
}

} // namespace
} // namespace corvane
