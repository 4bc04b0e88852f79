// The worker's procedures in the built program, driven with the headless client: the Codex
// desktop connection waits for a stopped worker to be resumed, and the routing commands refuse
// what names no usable profile or run, or what this release keeps out.
#include "tests/app/CorvaneUser.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane::workerProceduresProgramTests {
namespace {

using testing::CorvaneUser;
using testing::ProgramRun;

TEST(WorkerProceduresProgram, RefusesWhatNeedsAResumedWorkerOrAnExistingProfile) {
    CorvaneUser user("{}");
    std::filesystem::create_directories(user.folder / "home" / ".codex" / "sessions");
    const auto application = user.startApplication("app");

    const ProgramRun stopped = user.run("corvane", "stop", {"--worker-stop"});
    ASSERT_EQ(stopped.status, 0) << stopped.standardError;
    const ProgramRun connect = user.run("corvane", "connect", {"--worker-connect-codex"});
    EXPECT_EQ(connect.status, 1);
    EXPECT_EQ(connect.standardError, "Resume Corvane before connecting Codex\n");

    const struct {
        const char* request;
        const char* refusal;
    } cases[] = {
        {R"({"registerCodexContext":{"dataRoot":"~/.codex","executable":"/usr/bin/codex"}})",
         "Give the additional profile's Codex home folder as an absolute path\n"},
        {R"({"resolveNativeQualification":{"thread":"t","runID":"0F8FAD5B-D9CB-469F-A165-70867728950E","stopped":false}})",
         "Confirm the native run and its tools stopped before resolving\n"},
        {R"({"qualifyCLI":{"accountID":"7C9E6679-7425-40DE-944B-E07FC1F90AE7","workspace":""}})",
         "Work distribution and Cursor auto-resume are not available in v1\n"},
    };
    for (const auto& each : cases) {
        const ProgramRun routing = user.run("corvane", "routing", {"--worker-routing"}, each.request);
        EXPECT_EQ(routing.status, 1) << each.request;
        EXPECT_EQ(routing.standardError, each.refusal) << each.request;
    }
}

} // namespace
} // namespace corvane::workerProceduresProgramTests
