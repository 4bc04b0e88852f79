/*
 * Checks that a connected Unix socket reveals the process, user and group at its other end, and
 * that other descriptors give no result.
 */
#include "platform/files/FileDescriptor.hpp"
#include "platform/socket/PeerCredentials.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvane::platform::peerCredentialsTests {
namespace {

TEST(PeerCredentials, NameTheProcessAtTheOtherEnd) {
    int ends[2];
    // This process creates both ends, so the expected peer is the test itself.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const FileDescriptor first(ends[0]), second(ends[1]);
    const auto peer = peerCredentials(first.get());
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->processID, ::getpid());
    EXPECT_EQ(peer->userID, ::geteuid());
    EXPECT_EQ(peer->groupID, ::getegid());

    // A pipe is a valid descriptor but no socket, while -1 is no descriptor at all.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const FileDescriptor reader(pipeEnds[0]), writer(pipeEnds[1]);
    EXPECT_FALSE(peerCredentials(reader.get()));
    EXPECT_FALSE(peerCredentials(-1));
}

} // namespace
} // namespace corvane::platform::peerCredentialsTests
