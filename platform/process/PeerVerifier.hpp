#pragma once

#include <filesystem>
#include <sys/types.h>

namespace corvane::platform {

// Decides whether the process at the other end of a connected local socket is a run of a given
// program by a given user. Linux programs carry no signature that names their maker, so a peer is
// recognised by what it runs: the very same program file, compared by device and inode, so that
// neither a copy nor another program under the same name passes. A peer that runs another file of
// the same name (another copy of the program, installed elsewhere) is told apart from both.
class PeerVerifier {
public:
    // What the peer runs, compared with the expected program.
    enum class Match {
        none,     // another user, another program, or nothing could be read
        sameName, // the expected user running another file of the program's file name
        sameFile, // the expected user running the very program file
    };

    // The peers this process trusts: its own effective user running the program file that this
    // process runs.
    static PeerVerifier ofThisProcess();

    // The program's name is the file name of what `program` leads to (a link such as
    // /proc/self/exe is followed once).
    PeerVerifier(uid_t user, std::filesystem::path program);

    // What the peer runs, as the kernel recorded its effective user at connection time and as its
    // executable is now. Everything is read afresh on each call. None whenever something cannot be
    // read; never throws.
    Match match(int descriptor) const noexcept;

    // True only when the peer is the expected user running the expected program file.
    bool verify(int descriptor) const noexcept { return match(descriptor) == Match::sameFile; }

private:
    uid_t user_;
    std::filesystem::path program_;
};

} // namespace corvane::platform
