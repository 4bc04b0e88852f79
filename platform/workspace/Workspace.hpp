#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane::platform {

// One running application as the desktop reports it.
struct RunningApplication {
    pid_t pid = 0;
    std::optional<std::filesystem::path> bundle{}; // where the application's bundle is, links kept
    bool active = false;                           // frontmost, receiving the user's input
    bool terminated = false;                       // it has quit since it was listed

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

// How an application is opened.
struct OpenConfiguration {
    bool activates = true;           // brought to the front
    bool createsNewInstance = false; // a second instance even when one runs
    bool addsToRecentItems = true;
    bool promptsUser = true;                          // may ask the user (to locate or allow the app)
    std::map<std::string, std::string> environment{}; // added to a newly launched instance's

    friend bool operator==(const OpenConfiguration&, const OpenConfiguration&) = default;
};

// The desktop's applications: which run, asking one to quit or to come to the front, and
// opening an application or links with one.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The running applications with the bundle identifier, as they are now.
    virtual std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) = 0;
    // Asks the application to quit the normal way (never forced). False when the request was
    // refused; the application may still take its time to quit.
    virtual bool terminate(pid_t pid) = 0;
    // Brings the application to the front; false when that was refused.
    virtual bool activate(pid_t pid) = 0;
    // Opens the application bundle with the configuration, and gives the application that was
    // opened (the running one when no new instance was asked for). Throws std::runtime_error when
    // it fails.
    virtual boost::asio::awaitable<RunningApplication> openApplication(std::filesystem::path bundle,
                                                                       OpenConfiguration configuration) = 0;
    // Opens the links with the application bundle and the configuration, and gives the
    // application that received them. Throws std::runtime_error when it fails.
    virtual boost::asio::awaitable<RunningApplication>
    open(std::vector<std::string> urls, std::filesystem::path bundle, OpenConfiguration configuration) = 0;
};

// This system's desktop, which has no application bundles: no running application has a bundle
// identifier, nothing can be asked to quit or come forward that way, and opening with an
// application bundle fails.
class SystemWorkspace final : public Workspace {
public:
    std::vector<RunningApplication> runningApplications(std::string_view bundleIdentifier) override;
    bool terminate(pid_t pid) override;
    bool activate(pid_t pid) override;
    boost::asio::awaitable<RunningApplication> openApplication(std::filesystem::path bundle,
                                                               OpenConfiguration configuration) override;
    boost::asio::awaitable<RunningApplication> open(std::vector<std::string> urls,
                                                    std::filesystem::path bundle,
                                                    OpenConfiguration configuration) override;
};

} // namespace corvane::platform
