// The Cursor runtime inside the built application, seen through the headless client.
#include "tests/app/CorvaneUser.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace corvane::cursorProgramTests {
namespace {

using testing::CorvaneUser;
using testing::ProgramRun;

TEST(CursorProgram, ARegistryThatCannotBeLoadedShowsAsTheCursorIssue) {
    CorvaneUser user("{}");
    // Not a regular file where the Cursor registry belongs.
    std::filesystem::create_directories(user.paths().cursor() / "registry.json");
    const auto application = user.startApplication("app");

    const ProgramRun status = user.run("corvane", "status", {"--cursor-status"});
    ASSERT_EQ(status.status, 0) << status.standardError;
    EXPECT_EQ(nlohmann::json::parse(status.standardOutput).at("issue"),
              "Cursor observation file ownership or type is invalid");
}

} // namespace
} // namespace corvane::cursorProgramTests
