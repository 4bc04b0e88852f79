/*
 * Grades the process behind a connected socket by comparing it with this one, then decides from
 * that grade which commands may pass.
 */
#include "networking/control/ControlPeer.hpp"

#include "platform/process/PeerVerifier.hpp"

#include <variant>

namespace corvane {

ControlAccess controlPeerAccess(int descriptor) noexcept {
    // Nothing is cached: the program file and the peer are looked at again for each connection.
    try {
        switch (platform::PeerVerifier::ofThisProcess().match(descriptor)) {
        case platform::PeerVerifier::Match::sameFile:
            return ControlAccess::commands;
        case platform::PeerVerifier::Match::sameName:
            return ControlAccess::dashboard;
        case platform::PeerVerifier::Match::none:
            break;
        }
    } catch (...) {
    }
    // No match and any exception both end here, so a failed check denies access.
    return ControlAccess::none;
}

bool admits(ControlAccess access, const WorkerCommand& command) noexcept {
    switch (access) {
    case ControlAccess::commands:
        return true;
    case ControlAccess::dashboard:
        // Tests the variant's held type, so a newly added command stays refused at this level.
        return std::holds_alternative<workerCommand::ShowDashboard>(command);
    case ControlAccess::none:
        break;
    }
    return false;
}

} // namespace corvane
