#pragma once

#include "app/worker/WorkerProcedureHost.hpp"
#include "domain/core/PlatformWording.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/DispatchReservation.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "domain/routing/RoutingSnapshot.hpp"
#include "domain/work/ContinuationAction.hpp"
#include "domain/worker/WorkerSnapshot.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace corvane {

class Clock;

// The worker's routing commands and the work queue's configuration: edits of the account routing
// policy, the registration of an additional Codex desktop profile, native session preparation and
// the delivery qualifications of desktop chats and command-line profiles.
//
// Each runs on the main executor inside the policy change that the runtime's dispatch opens around
// it. A failure is rethrown unchanged; nothing done before it is undone.
class RoutingProcedures {
public:
    // What a registered desktop profile lacks until one of its chats is qualified.
    static constexpr std::string_view needsQualification =
        platformText("Additional GUI context needs delivery qualification");

    struct Services {
        std::shared_ptr<const Clock> clock;
        // The current user's id.
        std::uint32_t owner = 0;
        // Where a registered profile's folder is made canonical; empty: on the main executor.
        boost::asio::any_io_executor blocking{};
    };

    RoutingProcedures(std::shared_ptr<WorkerProcedureHost> host, Services services);

    // Performs the command; answers the engine's snapshot taken after it.
    boost::asio::awaitable<WorkerSnapshot> perform(RoutingCommand command);

    // Whether one more managed turn fits for a command-line qualification of the account: the
    // continuation actions that hold a turn (submitted, not finished, and dispatching, queued,
    // resumed or uncertain) and the work queue's reservations are counted against the routing
    // configuration's limit and the account's own (1 for an account the routing snapshot does not
    // hold); one without an account counts for every account.
    static bool concurrencyAvailable(const std::vector<ContinuationAction>& actions,
                                     const std::vector<DispatchReservation>& reservations,
                                     const RoutingSnapshot& routing, const Uuid& accountID);

private:
    boost::asio::awaitable<void> run(const routingCommand::Assign& assign);
    boost::asio::awaitable<void> run(const routingCommand::RepeatedWork& repeated);
    boost::asio::awaitable<void> run(const routingCommand::RegisterCodexContext& registration);
    boost::asio::awaitable<void> run(const routingCommand::QualifyCodexContext& qualification);
    boost::asio::awaitable<void> run(const routingCommand::PrepareCLI& preparation);
    boost::asio::awaitable<void> run(const routingCommand::QualifyCLI& qualification);
    boost::asio::awaitable<void> run(const routingCommand::ResolveNativeQualification& resolution);
    // Every other case goes to the routing engine as received.
    boost::asio::awaitable<void> runOnEngine(RoutingCommand command);

    std::shared_ptr<WorkerProcedureHost> host_;
    Services services_;
};

} // namespace corvane
