#pragma once

#include "domain/core/Clock.hpp"
#include "networking/cursor/CursorRunLauncher.hpp"
#include "storage/cursor/CursorManagedRuns.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace corvane::testing {

// A runs folder with the fake agent tool (tests/fakes/agent.cpp) as the command-line executable,
// a workspace, a manual clock and a thread that reaps launched children.
class CursorRunsHome {
public:
    CursorRunsHome();
    ~CursorRunsHome();

    const TemporaryDirectory& folder() const { return folder_; }
    const CursorManagedRuns& runs() const { return runs_; }
    const CursorRunLauncher& launcher() const { return launcher_; }
    testing::ManualClock& clock() { return clock_; }
    const std::filesystem::path& workspace() const { return workspace_; }

    // The command-line target of the chat, served by the fake.
    AgentTargetIdentity
    target(const std::string& conversation = "6f9619ff-8b86-d011-b42d-00cf4fc964ff") const;
    // Every start of the fake, in order.
    std::vector<nlohmann::json> agentLog() const;
    // Waits until the process has ended and been reaped (at most a few seconds).
    static bool awaitGone(pid_t pid);
    // Writes the stream the fake prints in a managed run, one line each.
    std::filesystem::path stream(const std::vector<std::string>& lines) const;

private:
    TemporaryDirectory folder_;
    std::filesystem::path workspace_;
    testing::ManualClock clock_;
    boost::asio::thread_pool reaper_{1};
    CursorManagedRuns runs_;
    CursorRunLauncher launcher_;
};

} // namespace corvane::testing
