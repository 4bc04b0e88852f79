#include "platform/process/PeerVerifier.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::platform::peerVerifierTests {
namespace {

// A connected pair of local sockets; this process is at both ends.
class SocketPair {
public:
    SocketPair() { EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends_), 0); }
    ~SocketPair() {
        ::close(ends_[0]);
        ::close(ends_[1]);
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    int near() const { return ends_[0]; }

private:
    int ends_[2] = {-1, -1};
};

TEST(PeerVerifierTest, AcceptsOnlyTheExpectedUserRunningTheExpectedProgramFile) {
    const SocketPair pair;
    EXPECT_TRUE(PeerVerifier::ofThisProcess().verify(pair.near()));
    // The program file is compared by identity, not by name.
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_TRUE(PeerVerifier(::geteuid(), self).verify(pair.near()));

    EXPECT_FALSE(PeerVerifier(::geteuid() + 1, "/proc/self/exe").verify(pair.near()));
    EXPECT_FALSE(PeerVerifier(::geteuid(), "/bin/sh").verify(pair.near()));
    EXPECT_FALSE(PeerVerifier(::geteuid(), "/nonexistent/program").verify(pair.near()));
}

TEST(PeerVerifierTest, RefusesWhatIsNotAConnectedLocalSocket) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
    const auto verifier = PeerVerifier::ofThisProcess();
    EXPECT_FALSE(verifier.verify(pipeEnds[0]));
    EXPECT_FALSE(verifier.verify(-1));
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    const int unconnected = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_FALSE(verifier.verify(unconnected));
    ::close(unconnected);
}

} // namespace
} // namespace corvane::platform::peerVerifierTests
