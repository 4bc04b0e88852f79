#include "platform/process/PeerVerifier.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <string>
#include <sys/stat.h>
#include <utility>

namespace corvane::platform {
namespace {

// The program file a process runs: its /proc entry's link, followed, gives the file itself even
// when it was renamed or replaced after the process started.
std::filesystem::path executableLink(pid_t pid) {
    return std::filesystem::path("/proc") / std::to_string(pid) / "exe";
}

bool sameFile(const std::filesystem::path& first, const std::filesystem::path& second) {
    struct stat one {};
    struct stat other {};
    return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

} // namespace

PeerVerifier PeerVerifier::ofThisProcess() {
    return PeerVerifier(currentUserID(), "/proc/self/exe");
}

PeerVerifier::PeerVerifier(uid_t user, std::filesystem::path program)
    : user_(user)
    , program_(std::move(program)) {}

bool PeerVerifier::verify(int descriptor) const noexcept {
    try {
        const auto peer = peerCredentials(descriptor);
        // A peer in a process namespace this process cannot see has the process id 0.
        if (!peer || peer->userID != user_ || peer->processID <= 0)
            return false;
        return sameFile(executableLink(peer->processID), program_);
    } catch (...) {
        return false;
    }
}

} // namespace corvane::platform
