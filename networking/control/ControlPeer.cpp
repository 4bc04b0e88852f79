#include "networking/control/ControlPeer.hpp"

#include "platform/process/PeerVerifier.hpp"

namespace corvane {

bool verifyControlPeer(int descriptor) noexcept {
    // Nothing is cached: the program file and the peer are looked at again for each connection.
    try {
        return platform::PeerVerifier::ofThisProcess().verify(descriptor);
    } catch (...) {
        return false;
    }
}

} // namespace corvane
