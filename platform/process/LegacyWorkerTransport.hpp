#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// The way to the retired background worker of earlier releases: a named inter-process service
// that only code satisfying a signing requirement may provide. Linux has neither such services
// nor signatures, so its transport finds no old worker.
class LegacyWorkerTransport {
public:
    // One open request. Invalidating it ends the connection; its transport reports nothing for it
    // afterwards, or only reports that are then ignored.
    class Connection {
    public:
        virtual ~Connection() = default;
        virtual void invalidate() noexcept = 0;
    };

    // Called when the service answered, refused, failed or went away; it may be called from any
    // thread, and more than once.
    using Finished = std::function<void()>;

    virtual ~LegacyWorkerTransport() = default;

    // The team identifier of the running program's own signature; nothing when it has none.
    virtual std::optional<std::string> ownTeamIdentifier() const = 0;

    // Opens a connection to the service, restricted to code that satisfies the requirement, sends
    // the body and returns the open request. Throws when no connection can be opened at all.
    virtual std::unique_ptr<Connection> send(std::string_view service, const std::string& requirement,
                                             const std::string& body, Finished finished) = 0;
};

// The transport of this platform. On Linux there is no old worker: the program carries no team
// identifier and a request, should one be made, finishes at once.
std::unique_ptr<LegacyWorkerTransport> makeLegacyWorkerTransport();

} // namespace corvane::platform
