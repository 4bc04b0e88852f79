#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string_view>

namespace corvane::platform {

// The service manager's view of a per-user launch agent, named by its property list: how it is
// registered, and its unregistration. Only the retirement of an earlier release's background
// worker uses it. Linux has no launch agents: its service never finds one registered.
class LegacyAgentService {
public:
    // The manager's own numbering.
    enum class Status { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

    virtual ~LegacyAgentService() = default;

    virtual Status status(std::string_view plistName) = 0;
    // Unregisters the agent; throws the manager's error when it fails.
    virtual boost::asio::awaitable<void> unregister(std::string_view plistName) = 0;
};

// This platform's service manager: on Linux every agent is "not registered" and unregistering
// does nothing.
std::unique_ptr<LegacyAgentService> makeLegacyAgentService();

} // namespace corvane::platform
