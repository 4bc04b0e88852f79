/*
 * Checks an identity that pairs a process id with its start time, so that a reused id is not
 * mistaken for the earlier process. The first test fixes the key and the strict JSON form; the
 * second reads real processes, this one and a forked child, before and after the child ends.
 */
#include "domain/cursor/CursorProcessIdentity.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace corvane {
namespace {

TEST(CursorProcessIdentity, KeyAndJsonForm) {
    // The parts are joined without padding, so microseconds 5 give "7-0-5".
    EXPECT_EQ((CursorProcessIdentity{812, 12, 345}.key()), "812-12-345");
    EXPECT_EQ((CursorProcessIdentity{7, 0, 5}.key()), "7-0-5");
    EXPECT_EQ((CursorProcessIdentity{4194304, 1767225600, 999999}.key()), "4194304-1767225600-999999");

    const CursorProcessIdentity identity{812, 1767225600, 345};
    EXPECT_EQ(json::encodeText(identity), R"({"pid":812,"startedSeconds":1767225600,"startedMicroseconds":345})");
    EXPECT_EQ(json::decodeText<CursorProcessIdentity>(json::encodeText(identity)), identity);
    // In turn: a missing key, a number given as text, a fractional second, and 4294967296, which
    // is 2 to the power of 32 and does not fit the process id.
    for (const char* bad : {R"({"pid":812,"startedSeconds":12})",
                            R"({"pid":812,"startedSeconds":12,"startedMicroseconds":"345"})",
                            R"({"pid":812,"startedSeconds":12.5,"startedMicroseconds":345})",
                            R"({"pid":4294967296,"startedSeconds":12,"startedMicroseconds":345})"}) {
        EXPECT_THROW(json::decodeText<CursorProcessIdentity>(bad), json::DecodingError) << bad;
    }
}

TEST(CursorProcessIdentity, TellsThisProcessFromOneThatHasEnded) {
    const auto self = CursorProcessIdentity::read(::getpid());
    ASSERT_TRUE(self);
    EXPECT_EQ(self->pid, ::getpid());
    EXPECT_TRUE(self->isRunning());
    EXPECT_EQ(CursorProcessIdentity::read(::getpid()), self);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner. It sleeps until the signal arrives, and
    // _exit would end it without running exit handlers copied from the parent.
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const auto childIdentity = CursorProcessIdentity::read(child);
    ASSERT_TRUE(childIdentity);
    EXPECT_TRUE(childIdentity->isRunning());
    EXPECT_NE(childIdentity->key(), self->key());
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    // These checks rely on the wait above: a killed child keeps its process id as a zombie until
    // its parent has collected it.
    EXPECT_FALSE(childIdentity->isRunning());
    EXPECT_FALSE(CursorProcessIdentity::read(child));

    // The same id with another start time is another process.
    CursorProcessIdentity reused = *self;
    // The remainder keeps the value below one million, so 999999 becomes 0, and it still differs
    // from the real start time.
    reused.startedMicroseconds = (reused.startedMicroseconds + 1) % 1000000;
    EXPECT_FALSE(reused.isRunning());
    EXPECT_FALSE(CursorProcessIdentity::read(0));
    EXPECT_FALSE(CursorProcessIdentity::read(-1));
}

} // namespace
} // namespace corvane
