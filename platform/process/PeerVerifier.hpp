#pragma once

#include <filesystem>
#include <sys/types.h>

namespace corvane::platform {

// Decides whether the process at the other end of a connected local socket is a run of a given
// program by a given user. Linux programs carry no signature that names their maker, so a peer is
// recognised by what it runs: the very same program file, compared by device and inode, so that
// neither a copy nor another program under the same name passes.
class PeerVerifier {
public:
    // The peers this process trusts: its own effective user running the program file that this
    // process runs.
    static PeerVerifier ofThisProcess();

    PeerVerifier(uid_t user, std::filesystem::path program);

    // True only when the peer's effective user, as the kernel recorded it at connection time, is
    // the expected user and the peer's executable is the expected program file. Everything is
    // read afresh on each call. False whenever something cannot be read; never throws.
    bool verify(int descriptor) const noexcept;

private:
    uid_t user_;
    std::filesystem::path program_;
};

} // namespace corvane::platform
