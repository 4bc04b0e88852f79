#include "networking/control/LegacyWorkerClient.hpp"

#include "domain/json/Codec.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "networking/control/WorkerIdentity.hpp"
#include "networking/control/WorkerService.hpp"
#include "platform/async/FirstWake.hpp"

#include <memory>
#include <string>

namespace corvane::LegacyWorkerClient {

void requestStop() noexcept {
    try {
        const auto transport = platform::makeLegacyWorkerTransport();
        requestStop(*transport, replyLimit);
    } catch (...) {
        // Nothing to stop, then.
    }
}

void requestStop(platform::LegacyWorkerTransport& transport, std::chrono::milliseconds limit) noexcept {
    try {
        // Only a worker signed by this program's own team may be sent anything; a program without a
        // team cannot say which worker is genuine and sends nothing.
        const std::string requirement =
            WorkerIdentity::requirement(WorkerService::name, transport.ownTeamIdentifier());
        const std::string body = json::encodeText(WorkerCommand(workerCommand::Stop{}));
        // The reply may come after this call has returned; it then wakes nobody.
        const auto reply = std::make_shared<platform::FirstWake>();
        const auto connection =
            transport.send(WorkerService::name, requirement, body, [reply] { reply->wake(); });
        reply->waitFor(limit);
        reply->wake();
        if (connection)
            connection->invalidate();
    } catch (...) {
        // Best effort: a missing or refused worker is the same as one that stopped.
    }
}

} // namespace corvane::LegacyWorkerClient
