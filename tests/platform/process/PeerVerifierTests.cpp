#include "platform/process/PeerVerifier.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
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

// A peer of the expected user that runs another file under the program's file name is told apart
// from the program itself and from everything else, also where the expected program's file was
// replaced since it started (its link then names it with " (deleted)").
TEST(PeerVerifierTest, TellsAnotherFileOfTheProgramsNameFromTheProgramAndFromStrangers) {
    const SocketPair pair;
    const std::string name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const corvane::testing::TemporaryDirectory folder;
    const std::filesystem::path replaced = folder / "replaced";
    std::filesystem::create_symlink("/opt/old/" + name + " (deleted)", replaced);
    const struct {
        std::filesystem::path program;
        uid_t user;
        PeerVerifier::Match match;
    } cases[] = {
        {"/proc/self/exe", ::geteuid(), PeerVerifier::Match::sameFile},
        {folder / name, ::geteuid(), PeerVerifier::Match::sameName},
        {replaced, ::geteuid(), PeerVerifier::Match::sameName},
        {folder / (name + "-other"), ::geteuid(), PeerVerifier::Match::none},
        {folder / name, ::geteuid() + 1, PeerVerifier::Match::none},
    };
    for (const auto& each : cases)
        EXPECT_EQ(PeerVerifier(each.user, each.program).match(pair.near()), each.match) << each.program;
    EXPECT_FALSE(PeerVerifier(::geteuid(), folder / name).verify(pair.near()));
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
