/*
 * Sets up a temporary folder in which managed runs can be launched for real, with a copied fake
 * agent as the executable. A launch started through the launcher leaves its record in the runs
 * folder and its trace in the agent log, while the pool's single thread reaps the child. Tests
 * that want certain output write the stream file before they launch.
 */
#include "tests/networking/cursor/CursorRunsHome.hpp"

#include "platform/files/CanonicalPath.hpp"
#include "tests/networking/codex/FakeCodex.hpp"
#include "tests/support/ChildProgram.hpp"

#include <chrono>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace corvane::testing {

// The members are built in the order the class declares them: the launcher takes the runs and the
// reaper's executor, so both must come before it.
CursorRunsHome::CursorRunsHome()
    : workspace_(folder_ / "workspace")
    , clock_(Date{800000000})
    , runs_(folder_ / "runs", clock_)
    , launcher_(runs_, reaper_.get_executor()) {
    std::filesystem::create_directories(workspace_);
    std::filesystem::copy_file(builtProgram("fake-agent"), folder_ / "agent");
}

// Waits for outstanding reaping while the launcher, the runs and the folder still exist, since
// they are destroyed only after this body.
CursorRunsHome::~CursorRunsHome() {
    reaper_.join();
}

AgentTargetIdentity CursorRunsHome::target(const std::string& conversation) const {
    return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, "team:1:user:abc",
                                     conversation, ::getuid(), workspace_.string(),
                                     (folder_ / ".cursor").string(), (folder_ / "agent").string(),
                                     [](std::string_view path) { return platform::canonicalPath(path); });
}

// If the fake never started there is no file, and the result is empty.
std::vector<nlohmann::json> CursorRunsHome::agentLog() const {
    std::vector<nlohmann::json> records;
    std::ifstream log(folder_ / "agent-log.jsonl");
    for (std::string line; std::getline(log, line);)
        records.push_back(nlohmann::json::parse(line));
    return records;
}

bool CursorRunsHome::awaitGone(pid_t pid) {
    return eventually([pid] { return !processExists(pid); });
}

std::filesystem::path CursorRunsHome::stream(const std::vector<std::string>& lines) const {
    const std::filesystem::path file = folder_ / "stream.jsonl";
    std::ofstream out(file);
    for (const std::string& line : lines)
        out << line << '\n';
    return file;
}

} // namespace corvane::testing
