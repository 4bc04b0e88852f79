/*
 * Unpacks the queue's ports into the members the engine's parts share, and builds the chat router
 * and source check from them.
 */
#include "engine/work/WorkQueueCollaborators.hpp"

#include <utility>

namespace corvane {

// `native` and `cursor` are declared before `chats`, so they copy their ports before `chats` moves
// from them.
WorkQueueCollaborators::WorkQueueCollaborators(std::string reportProgram,
                                               const EngineFacilities& engineFacilities, WorkQueuePorts ports)
    : reporter(std::move(reportProgram))
    , facilities(engineFacilities)
    , codex(std::move(ports.codexProfile))
    , routing(std::move(ports.routing))
    , admission(std::move(ports.admission))
    , targetAllowance(std::move(ports.targetAllowance))
    , native(ports.native)
    , opening(std::move(ports.opening))
    , cursor(ports.cursor)
    , chats(std::move(ports.codexChats), std::move(ports.cursor), std::move(ports.native))
    , sourceStop(std::move(ports.sourceStop)) {}

} // namespace corvane
