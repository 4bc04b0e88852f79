#include "platform/process/PeerVerifier.hpp"

#include "platform/files/CurrentUser.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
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

// The file name of what the path leads to, a link followed once; empty when it cannot be read.
// The kernel names a program file that was replaced or removed since it was started with
// " (deleted)" after its path: the name is the one it was started under, so that a copy that
// runs on after a new install still counts as the program of that name.
std::string programName(const std::filesystem::path& program) {
    std::error_code error;
    std::filesystem::path target = program;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(program, error))) {
        target = std::filesystem::read_symlink(program, error);
        if (error)
            return {};
    }
    std::string name = target.filename().string();
    constexpr std::string_view replaced = " (deleted)";
    if (name.ends_with(replaced))
        name.resize(name.size() - replaced.size());
    return name;
}

} // namespace

PeerVerifier PeerVerifier::ofThisProcess() {
    return PeerVerifier(currentUserID(), "/proc/self/exe");
}

PeerVerifier::PeerVerifier(uid_t user, std::filesystem::path program)
    : user_(user)
    , program_(std::move(program)) {}

PeerVerifier::Match PeerVerifier::match(int descriptor) const noexcept {
    try {
        const auto peer = peerCredentials(descriptor);
        // A peer in a process namespace this process cannot see has the process id 0.
        if (!peer || peer->userID != user_ || peer->processID <= 0)
            return Match::none;
        const std::filesystem::path executable = executableLink(peer->processID);
        if (sameFile(executable, program_))
            return Match::sameFile;
        const std::string name = programName(program_);
        return !name.empty() && programName(executable) == name ? Match::sameName : Match::none;
    } catch (...) {
        return Match::none;
    }
}

} // namespace corvane::platform
