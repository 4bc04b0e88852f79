/*
 * Exercises local socket addresses and the frames sent over them, mostly on connected socket
 * pairs. A frame is a four-byte length, highest byte first, followed by the body; raw sends
 * produce prefixes and partial frames that the writer would not. Reads take an absolute deadline,
 * while the write takes a duration. A second thread plays the peer where a call may have to wait
 * for it.
 */
#include "domain/core/WireError.hpp"
#include "domain/hook/HookFrame.hpp"
#include "networking/socket/SocketFraming.hpp"
#include "tests/networking/WireFailure.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <thread>

namespace corvane::hookSocketTests {
namespace {

using testing::failureOf;

using platform::FileDescriptor;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each end owns its descriptor, so resetting one is how a test makes the peer close.
struct ConnectedPair {
    FileDescriptor near;
    FileDescriptor far;
};

ConnectedPair connectedPair() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("socketpair");
    return {FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

// A failed assertion here ends only this helper; the calling test goes on. MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE.
void sendRaw(const FileDescriptor& socket, std::string_view bytes) {
    ASSERT_EQ(::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Each cast keeps the low eight bits, so 10 becomes the bytes 0, 0, 0, 10. The braces build the
// string from four characters, zeros included.
std::string prefix(std::uint32_t length) {
    return {static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8),
            static_cast<char>(length)};
}

// A time-out of 0 makes poll report the present state without waiting.
bool readable(const FileDescriptor& socket) {
    pollfd entry{socket.get(), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

TEST(SocketFramingAddress, APathMayHaveAtMost103Bytes) {
    const testing::TemporaryDirectory folder;
    const auto pathOfSize = [&](std::size_t size) {
        // The extra byte is the separator. With a folder path of 20 bytes, base is 21 and 82
        // letters bring the total to 103. The subtraction is unsigned, so size must not be below
        // base.
        const std::size_t base = folder.path().native().size() + 1;
        return folder.path() / std::string(size - base, 's');
    };
    const auto longest = pathOfSize(103);
    ASSERT_EQ(longest.native().size(), 103u);
    const LocalSocketAddress address = SocketFraming::address(longest);
    const FileDescriptor socket = openLocalSocket();
    // Binding shows that the system accepts the address, and the check after it that the socket
    // appeared under the full path, not a shortened one.
    EXPECT_EQ(::bind(socket.get(), address.data(), address.size()), 0);
    EXPECT_TRUE(std::filesystem::is_socket(longest));

    using namespace std::string_literals;
    // The s suffix keeps the zero byte and what follows; a plain literal would end at "/tmp/a" and
    // be an acceptable path.
    for (const std::filesystem::path& refused :
         {pathOfSize(104), std::filesystem::path(), std::filesystem::path("/tmp/a\0b"s)}) {
        EXPECT_EQ(failureOf([&] { SocketFraming::address(refused); }), WireError::invalid) << refused;
    }
}

TEST(SocketFramingFrames, CarryBodiesUpToTheLimit) {
    const auto [near, far] = connectedPair();
    const std::string largest(hookframe::maximumBytes, 'x');
    // Written from its own thread, since a body larger than the socket's buffer blocks the writer
    // until the far end reads.
    std::jthread writer([&] { SocketFraming::writeFrame(largest, near, hookframe::maximumBytes); });
    EXPECT_EQ(SocketFraming::readFrame(far, hookframe::maximumBytes, testing::hangDeadline()), largest);
    writer.join();

    EXPECT_EQ(failureOf([&] { SocketFraming::writeFrame(largest + "x", near, hookframe::maximumBytes); }),
              WireError::tooLarge);
    // The refused frame sent nothing, not even its prefix, so the next frame starts at a clean
    // boundary.
    EXPECT_FALSE(readable(far));

    SocketFraming::writeFrame(R"({"a":1})", near, 16);
    EXPECT_EQ(SocketFraming::readFrame(far, 16, testing::hangDeadline()), R"({"a":1})");
}

TEST(SocketFramingFrames, RefuseALengthOfZeroOrOverTheLimitBeforeReadingTheBody) {
    constexpr std::size_t limit = 64;
    const struct {
        std::uint32_t length;
        WireError::Kind failure;
    } cases[] = {
        {0, WireError::empty},
        {limit + 1, WireError::tooLarge},
        {0xFFFFFFFF, WireError::tooLarge},
    };
    for (const auto [length, failure] : cases) {
        const auto [near, far] = connectedPair();
        sendRaw(near, prefix(length) + "body");
        EXPECT_EQ(failureOf([&] { SocketFraming::readFrame(far, limit, testing::hangDeadline()); }), failure)
            << length;
        // The four bytes are still in the socket, so the refusal consumed the prefix and nothing
        // more.
        EXPECT_EQ(SocketFraming::readExactly(far, 4, testing::hangDeadline()), "body") << length;
    }
}

TEST(SocketFramingFrames, APeerThatClosesMidFrameIsUnavailable) {
    auto [near, far] = connectedPair();
    // Only two of the four prefix bytes arrive before the close, so the reader does not even learn
    // the length.
    sendRaw(near, prefix(10).substr(0, 2));
    near.reset();
    // Unavailable by the close, before the deadline: a read that waited for it would time out.
    const auto deadline = testing::hangDeadline();
    EXPECT_EQ(failureOf([&] { SocketFraming::readFrame(far, 64, deadline); }), WireError::unavailable);
    EXPECT_LT(Clock::now(), deadline);
}

TEST(SocketFramingFrames, ASilentPeerTimesOutAtTheDeadlineAndNotBefore) {
    const auto [near, far] = connectedPair();
    const auto start = Clock::now();
    EXPECT_EQ(failureOf([&] { SocketFraming::readFrame(far, 64, start + 300ms); }), WireError::timeout);
    EXPECT_GE(Clock::now(), start + 300ms);
    // A read that missed its deadline would wait for a frame, which comes only below.
    EXPECT_LT(Clock::now(), start + testing::hangLimit());

    sendRaw(near, prefix(2) + "{}");
    // A deadline already past fails even with a whole frame waiting, and takes nothing from it:
    // the last read still gets the frame. Asking for zero bytes succeeds whatever the deadline.
    EXPECT_EQ(failureOf([&] { SocketFraming::readFrame(far, 64, Clock::now() - 1ms); }), WireError::timeout);
    EXPECT_EQ(SocketFraming::readExactly(far, 0, Clock::now() - 1s), "");
    EXPECT_EQ(SocketFraming::readFrame(far, 64, testing::hangDeadline()), "{}");
}

TEST(SocketFramingFrames, AWriterGivesUpOnAPeerThatNeverReadsAndRestoresItsFlags) {
    const auto [near, far] = connectedPair();
    // A small send buffer keeps the kernel from taking the whole frame, which would let the write
    // succeed with nobody reading.
    const int small = 4096;
    ::setsockopt(near.get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    const int flagsBefore = ::fcntl(near.get(), F_GETFL);
    ASSERT_EQ(flagsBefore & O_NONBLOCK, 0);
    // The write time-out, shortened from its 2 s.
    const auto start = Clock::now();
    EXPECT_EQ(failureOf([&] {
                  SocketFraming::writeFrame(std::string(hookframe::maximumBytes, 'x'), near,
                                            hookframe::maximumBytes, 300ms);
              }),
              WireError::timeout);
    EXPECT_GE(secondsSince(start), 0.3);
    EXPECT_LT(secondsSince(start), 2.0);
    EXPECT_EQ(::fcntl(near.get(), F_GETFL), flagsBefore);
    // Starts at one second, so that the zeros below must come from getsockopt. Zero means that no
    // send time-out is left on the socket.
    timeval sendTimeout{1, 0};
    socklen_t size = sizeof sendTimeout;
    ASSERT_EQ(::getsockopt(near.get(), SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, &size), 0);
    EXPECT_EQ(sendTimeout.tv_sec, 0);
    EXPECT_EQ(sendTimeout.tv_usec, 0);
}

TEST(SocketFramingFrames, WritingToAClosedPeerFailsWithoutASignal) {
    // The test process does not ignore SIGPIPE, so a signal would end it here.
    auto [near, far] = connectedPair();
    far.reset();
    EXPECT_EQ(failureOf([&] { SocketFraming::writeFrame("{}", near, 64); }), WireError::unavailable);
}

TEST(SocketFramingFrames, AnInterruptedWaitIsResumed) {
    struct sigaction action {};
    // The handler does nothing but must be there, since SIGUSR1 would otherwise end the process.
    action.sa_handler = [](int) {};
    ::sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0); // no SA_RESTART: recv fails with EINTR
    const auto [near, far] = connectedPair();
    // Taken outside the lambda, where it names the reading thread; inside, it would name the
    // interrupter.
    const pthread_t reader = ::pthread_self();
    // The first pause lets the reader enter its wait. The second gives a read that does not resume
    // time to fail before the frame arrives.
    std::jthread interrupter([&] {
        std::this_thread::sleep_for(50ms);
        ::pthread_kill(reader, SIGUSR1);
        std::this_thread::sleep_for(50ms);
        SocketFraming::writeFrame("{}", near, 64);
    });
    EXPECT_EQ(SocketFraming::readFrame(far, 64, testing::hangDeadline()), "{}");
    interrupter.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
} // namespace corvane::hookSocketTests
