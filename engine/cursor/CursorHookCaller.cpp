/*
 * Climbs from the socket's peer through parent processes to the agent process that a hook names,
 * and compares birth keys so that a reused process id does not pass.
 */
#include "engine/cursor/CursorHookCaller.hpp"

#include "platform/process/ProcessRecord.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"

namespace corvane {
namespace {

// The peer itself and its ancestors up to this many generations above it.
constexpr int maximumGenerations = 10;

} // namespace

bool isHookCallerOrAncestor(std::int32_t peer, std::int32_t agentProcess, std::string_view agentBirth) {
    pid_t process = peer;
    // Generation 0 is the peer, so at most 11 processes are examined; ids of 1 and below end the
    // walk.
    for (int generation = 0; generation <= maximumGenerations && process > 1; ++generation) {
        if (process == agentProcess) {
            const auto identity = lookupCursorProcess(process);
            return identity && identity->key() == agentBirth;
        }
        const auto record = platform::processRecord(process);
        // A process without a readable record breaks the chain, which counts as no match.
        if (!record)
            return false;
        process = record->parent;
    }
    return false;
}

CursorHookCaller CursorHookCaller::of(const HookRequest& request, const HookPeer& peer) {
    const HookContext& context = request.context;
    return CursorHookCaller{.descends = peer.processID && context.agentProcessID &&
                                        context.agentProcessBirth &&
                                        isHookCallerOrAncestor(*peer.processID, *context.agentProcessID,
                                                               *context.agentProcessBirth)};
}

} // namespace corvane
