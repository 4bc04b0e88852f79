#pragma once

#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"
#include "networking/hook/HookServer.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// Running the built hook tool the way an agent does, against a hook server that records what
// reaches it.
namespace corvane::testing {

// A hook server on a socket that answers every request with one decision, or with none until the
// request is withdrawn, and keeps the requests.
class RecordingHookServer {
public:
    RecordingHookServer(const std::filesystem::path& socket, std::optional<HookDecision> answer);
    ~RecordingHookServer();
    RecordingHookServer(const RecordingHookServer&) = delete;
    RecordingHookServer& operator=(const RecordingHookServer&) = delete;

    std::vector<HookRequest> requests() const;

private:
    boost::asio::awaitable<HookDecision> record(HookRequest request, std::optional<HookDecision> answer);

    mutable std::mutex mutex_;
    std::vector<HookRequest> requests_;
    boost::asio::thread_pool pool_{1};
    HookServer server_;
};

// A home folder of its own for each run, with the support folder where the hook looks for its
// socket.
class HookToolHome {
public:
    HookToolHome();

    // The built hook tool, in the folder ctest names.
    static std::filesystem::path hookTool();

    // An environment with nothing of the real user's: the temporary home and XDG folders.
    std::map<std::string, std::string> environment() const;

    ProgramRun run(std::vector<std::string> arguments, std::optional<std::string> input,
                   std::map<std::string, std::string> extraEnvironment = {}) const;

    TemporaryDirectory folder;
    AppPaths paths{folder / "data" / "Corvane"};
};

} // namespace corvane::testing
