#pragma once

#include "domain/core/Error.hpp"
#include "platform/workspace/Workspace.hpp"

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::testing {

// A desktop whose running applications the test sets, and which records every request. A
// polite quit is accepted or refused as `acceptsQuit` says and then runs `onQuit`; opening an
// application first awaits `beforeOpen` (a test holds the opening there), then runs `onOpen`,
// which gives the opened application or throws.
class FakeWorkspace final : public platform::Workspace {
public:
    struct OpenRequest {
        std::vector<std::string> urls; // empty when the application itself was opened
        std::filesystem::path bundle;
        platform::OpenConfiguration configuration;
    };

    std::vector<platform::RunningApplication>
    runningApplications(std::string_view bundleIdentifier) override {
        const std::lock_guard lock(mutex);
        const auto found = running.find(std::string(bundleIdentifier));
        return found == running.end() ? std::vector<platform::RunningApplication>{} : found->second;
    }

    bool terminate(pid_t pid) override {
        {
            const std::lock_guard lock(mutex);
            quitRequests.push_back(pid);
        }
        if (acceptsQuit && onQuit)
            onQuit(pid);
        return acceptsQuit;
    }

    bool activate(pid_t pid) override {
        const std::lock_guard lock(mutex);
        activations.push_back(pid);
        return true;
    }

    boost::asio::awaitable<platform::RunningApplication>
    openApplication(std::filesystem::path bundle, platform::OpenConfiguration configuration) override {
        const std::function<boost::asio::awaitable<void>()> hold = beforeOpen;
        if (hold)
            co_await hold();
        co_return record({{}, std::move(bundle), std::move(configuration)});
    }

    boost::asio::awaitable<platform::RunningApplication>
    open(std::vector<std::string> urls, std::filesystem::path bundle,
         platform::OpenConfiguration configuration) override {
        co_return record({std::move(urls), std::move(bundle), std::move(configuration)});
    }

    // Sets the applications running under the identifier.
    void setRunning(const std::string& bundleIdentifier,
                    std::vector<platform::RunningApplication> applications) {
        const std::lock_guard lock(mutex);
        running[bundleIdentifier] = std::move(applications);
    }

    std::mutex mutex;
    std::map<std::string, std::vector<platform::RunningApplication>> running;
    bool acceptsQuit = true;
    std::function<void(pid_t)> onQuit;
    std::function<boost::asio::awaitable<void>()> beforeOpen;
    std::function<platform::RunningApplication(const OpenRequest&)> onOpen;
    std::vector<pid_t> quitRequests;
    std::vector<pid_t> activations;
    std::vector<OpenRequest> opens;

private:
    platform::RunningApplication record(OpenRequest request) {
        {
            const std::lock_guard lock(mutex);
            opens.push_back(request);
        }
        if (!onOpen)
            throw Error("The application could not be opened.");
        return onOpen(request);
    }
};

} // namespace corvane::testing
