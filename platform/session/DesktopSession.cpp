#include "platform/session/DesktopSession.hpp"

namespace corvane::platform {
namespace {

class NoObservation final : public DesktopSession::Observation {};

} // namespace

DesktopSessionState UnmanagedDesktopSession::state() const {
    return DesktopSessionState{.ownerMatches = true, .onConsole = true, .sessionLocked = false, .consoleLocked = {}};
}

std::unique_ptr<DesktopSession::Observation> UnmanagedDesktopSession::observeSleepAndWake(std::function<void()>,
                                                                                          std::function<void()>) {
    return std::make_unique<NoObservation>();
}

std::unique_ptr<DesktopSession> makeDesktopSession() {
    return std::make_unique<UnmanagedDesktopSession>();
}

} // namespace corvane::platform
