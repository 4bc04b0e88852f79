/*
 * Runs the built hook tool in a temporary home and records what it sends to a hook server inside
 * the test process. The server handles requests on its pool's thread while the test reads them
 * from its own, so the list of requests is guarded by a mutex. A server has to be created on the
 * home's socket path for the tool to reach it.
 */
#include "tests/hook/HookToolTestSupport.hpp"

#include "tests/support/BlockOn.hpp"
#include "tests/support/Patience.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace corvane::testing {

// The handler uses the mutex, the list and the pool, which are declared before the server and so
// exist before it can call back.
RecordingHookServer::RecordingHookServer(const std::filesystem::path& socket,
                                         std::optional<HookDecision> answer)
    : server_(pool_.get_executor(), socket,
              [this, answer](HookRequest request, HookPeer) { return record(std::move(request), answer); }) {
    server_.start();
}

RecordingHookServer::~RecordingHookServer() {
    // Waits until the server has stopped, because its handlers still use this object's members.
    blockOn(pool_.get_executor(), server_.stopAndWait());
}

std::vector<HookRequest> RecordingHookServer::requests() const {
    const std::lock_guard guard(mutex_);
    return requests_;
}

boost::asio::awaitable<HookDecision> RecordingHookServer::record(HookRequest request,
                                                                 std::optional<HookDecision> answer) {
    {
        // The request is stored before any answer is given, so a tool that has received its answer
        // has its request in the list. The lock ends with this block and is not held during the
        // wait below, which would block requests().
        const std::lock_guard guard(mutex_);
        requests_.push_back(std::move(request));
    }
    if (!answer) {
        // Until the server withdraws the request, which cancels the wait.
        boost::asio::steady_timer never(co_await boost::asio::this_coro::executor, hangLimit());
        // A cancelled wait throws and leaves the coroutine here, so without an answer the line
        // below is reached only if the time limit runs out.
        co_await never.async_wait(boost::asio::use_awaitable);
    }
    co_return answer.value_or(HookDecision::noDecision);
}

HookToolHome::HookToolHome() {
    paths.ensureDirectories();
}

std::filesystem::path HookToolHome::hookTool() {
    return testing::builtProgram("corvane-hook");
}

std::map<std::string, std::string> HookToolHome::environment() const {
    // The data folder must agree with the one that paths is built on, or the tool would look for
    // its socket elsewhere.
    return {{"HOME", (folder / "home").string()},
            {"XDG_DATA_HOME", (folder / "data").string()},
            {"XDG_CONFIG_HOME", (folder / "config").string()},
            {"XDG_CACHE_HOME", (folder / "cache").string()},
            {"XDG_STATE_HOME", (folder / "state").string()},
            {"PATH", "/usr/bin:/bin"}};
}

ProgramRun HookToolHome::run(std::vector<std::string> arguments, std::optional<std::string> input,
                             std::map<std::string, std::string> extraEnvironment) const {
    ProgramOptions options{std::move(arguments), environment(), std::move(input)};
    // Extra variables replace those of the same name, so a test can also override the temporary
    // folders.
    for (auto& [name, value] : extraEnvironment)
        options.environment[name] = std::move(value);
    return runProgram(hookTool(), options, folder.path());
}

} // namespace corvane::testing
