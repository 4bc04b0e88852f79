#include "platform/workspace/Workspace.hpp"

#include "domain/core/Error.hpp"

namespace corvane::platform {
namespace {

[[noreturn]] void cannotOpenWith(const std::filesystem::path& bundle) {
    throw Error("Opening with the application " + bundle.string() + " is not available on this system.");
}

} // namespace

std::vector<RunningApplication> SystemWorkspace::runningApplications(std::string_view) {
    return {};
}

bool SystemWorkspace::terminate(pid_t) {
    return false;
}

bool SystemWorkspace::activate(pid_t) {
    return false;
}

boost::asio::awaitable<RunningApplication> SystemWorkspace::openApplication(std::filesystem::path bundle,
                                                                            OpenConfiguration) {
    cannotOpenWith(bundle);
    co_return RunningApplication{};
}

boost::asio::awaitable<RunningApplication>
SystemWorkspace::open(std::vector<std::string>, std::filesystem::path bundle, OpenConfiguration) {
    cannotOpenWith(bundle);
    co_return RunningApplication{};
}

} // namespace corvane::platform
