// The built application under faults of the machine: preferences that cannot be saved.
#include "tests/app/CorvaneUser.hpp"

#include <csignal>
#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace std::chrono_literals;
using testing::CorvaneUser;
using testing::ProgramRun;
using testing::StartedProgram;

const std::string notSaved = "The file couldn\u2019t be saved.\n";

ProgramRun quit(StartedProgram& application) {
    application.signal(SIGTERM);
    return application.wait(20s);
}

TEST(CorvaneProgramFaults, APauseOrResumeThatCannotBeSavedIsNotReportedAsSaved) {
    const struct {
        std::string settings;
        std::string command;
    } cases[] = {
        {R"({"countdownSeconds":2,"automationPaused":false})", "--worker-stop"},
        {R"({"countdownSeconds":2,"automationPaused":true})", "--worker-resume"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        CorvaneUser user(c.settings);
        const auto application = user.startApplication("app");
        // The preferences file becomes a folder: nothing can be saved any more.
        const auto preferences = user.folder / "config" / "Corvane" / "defaults.json";
        std::filesystem::remove(preferences);
        std::filesystem::create_directory(preferences);

        const ProgramRun changed = user.run("corvane", "change", {c.command});
        EXPECT_EQ(changed.status, 1);
        EXPECT_EQ(changed.standardOutput, "");
        EXPECT_EQ(changed.standardError, notSaved);
        // Automation stays paused either way (a pause holds in memory even unsaved; a resume
        // waits for its save): a request is left to the user at once, with no countdown.
        const ProgramRun asked = user.askForBash();
        EXPECT_EQ(asked.standardOutput, "");
        EXPECT_LT(asked.duration, 1500ms) << "a countdown ran";
        EXPECT_EQ(quit(*application).status, 0);
    }
}

} // namespace
} // namespace corvane
