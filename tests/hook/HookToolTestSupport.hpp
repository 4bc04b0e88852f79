#pragma once

#include "domain/hook/HookRequest.hpp"
#include "networking/hook/HookServer.hpp"
#include "storage/paths/AppPaths.hpp"
#include "tests/support/BlockOn.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// Running the built hook tool the way an agent does, against a hook server that records what
// reaches it.
namespace corvane::testing {

// A hook server on a socket that answers every request with one decision and keeps the requests.
class RecordingHookServer {
public:
    RecordingHookServer(const std::filesystem::path& socket, HookDecision answer)
        : server_(pool_.get_executor(), socket,
                  [this, answer](HookRequest request) { return record(std::move(request), answer); }) {
        server_.start();
    }
    ~RecordingHookServer() { blockOn(pool_.get_executor(), server_.stopAndWait()); }
    RecordingHookServer(const RecordingHookServer&) = delete;
    RecordingHookServer& operator=(const RecordingHookServer&) = delete;

    std::vector<HookRequest> requests() const {
        const std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    boost::asio::awaitable<HookDecision> record(HookRequest request, HookDecision answer) {
        {
            const std::lock_guard guard(mutex_);
            requests_.push_back(std::move(request));
        }
        co_return answer;
    }

    mutable std::mutex mutex_;
    std::vector<HookRequest> requests_;
    boost::asio::thread_pool pool_{1};
    HookServer server_;
};

// A home folder of its own for each run, with the support folder where the hook looks for its
// socket.
class HookToolHome {
public:
    HookToolHome() { paths.ensureDirectories(); }

    // The built hook tool, in the folder ctest names.
    static std::filesystem::path hookTool() { return testing::builtProgram("corvane-hook"); }

    // An environment with nothing of the real user's: the temporary home and XDG folders.
    std::map<std::string, std::string> environment() const {
        return {{"HOME", (folder / "home").string()},
                {"XDG_DATA_HOME", (folder / "data").string()},
                {"XDG_CONFIG_HOME", (folder / "config").string()},
                {"XDG_CACHE_HOME", (folder / "cache").string()},
                {"XDG_STATE_HOME", (folder / "state").string()},
                {"PATH", "/usr/bin:/bin"}};
    }

    ProgramRun run(std::vector<std::string> arguments, std::optional<std::string> input,
                   std::map<std::string, std::string> extraEnvironment = {}) const {
        ProgramOptions options{std::move(arguments), environment(), std::move(input)};
        for (auto& [name, value] : extraEnvironment)
            options.environment[name] = std::move(value);
        return runProgram(hookTool(), options, folder.path());
    }

    TemporaryDirectory folder;
    AppPaths paths{folder / "data" / "Corvane"};
};

} // namespace corvane::testing
