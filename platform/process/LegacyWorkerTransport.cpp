/*
 * Gives callers a transport that reaches no service: each send reports completion and returns a
 * connection with nothing to end.
 */
#include "platform/process/LegacyWorkerTransport.hpp"

namespace corvane::platform {
namespace {

class NoConnection final : public LegacyWorkerTransport::Connection {
public:
    void invalidate() noexcept override {}
};

// No inter-process service of an old worker can exist here.
class AbsentLegacyWorkerTransport final : public LegacyWorkerTransport {
public:
    std::optional<std::string> ownTeamIdentifier() const override { return std::nullopt; }

    std::unique_ptr<Connection> send(std::string_view, const std::string&, const std::string&,
                                     Finished finished) override {
        // Runs before send returns, on the caller's own thread, so the callback fires while the
        // caller does not yet hold the connection.
        finished();
        return std::make_unique<NoConnection>();
    }
};

} // namespace

std::unique_ptr<LegacyWorkerTransport> makeLegacyWorkerTransport() {
    return std::make_unique<AbsentLegacyWorkerTransport>();
}

} // namespace corvane::platform
