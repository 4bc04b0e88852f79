/*
 * Answers without asking the system anything: the listing is empty, requests return false, and
 * both ways of opening throw an error naming the bundle.
 */
#include "platform/workspace/Workspace.hpp"

#include <stdexcept>

namespace corvane::platform {
namespace {

[[noreturn]] void cannotOpen(const std::filesystem::path& bundle) {
    throw std::runtime_error("Opening with the application " + bundle.string() +
                             " is not available on this system.");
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
    cannotOpen(bundle);
    // Never reached, but co_return makes this function a coroutine, so the exception surfaces when
    // the result is awaited, not at the call.
    co_return RunningApplication{};
}

boost::asio::awaitable<RunningApplication>
SystemWorkspace::open(std::vector<std::string>, std::filesystem::path bundle, OpenConfiguration) {
    cannotOpen(bundle);
    // Keeps this overload a coroutine too, as in openApplication.
    co_return RunningApplication{};
}

} // namespace corvane::platform
