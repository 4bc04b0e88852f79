/*
 * Pins the text key and the strict JSON form of a process identity made of a pid and a start time
 * in seconds and microseconds.
 */
#include "domain/hook/CursorProcessIdentity.hpp"
#include "domain/json/Codec.hpp"

#include <gtest/gtest.h>

namespace corvane::cursorProcessIdentityTests {
namespace {

TEST(CursorProcessIdentity, KeyAndJsonForm) {
    // The parts are joined without padding, so 345 microseconds stay "345" and not "000345".
    EXPECT_EQ((CursorProcessIdentity{812, 12, 345}.key()), "812-12-345");
    EXPECT_EQ((CursorProcessIdentity{7, 0, 5}.key()), "7-0-5");
    EXPECT_EQ((CursorProcessIdentity{4194304, 1767225600, 999999}.key()), "4194304-1767225600-999999");

    const CursorProcessIdentity identity{812, 1767225600, 345};
    EXPECT_EQ(json::encodeText(identity),
              R"({"pid":812,"startedSeconds":1767225600,"startedMicroseconds":345})");
    EXPECT_EQ(json::decodeText<CursorProcessIdentity>(json::encodeText(identity)), identity);
    // In turn: a missing key, a string for a number, a fraction for an integer, and a pid of 2^32,
    // one past the unsigned 32-bit range.
    for (const char* bad : {R"({"pid":812,"startedSeconds":12})",
                            R"({"pid":812,"startedSeconds":12,"startedMicroseconds":"345"})",
                            R"({"pid":812,"startedSeconds":12.5,"startedMicroseconds":345})",
                            R"({"pid":4294967296,"startedSeconds":12,"startedMicroseconds":345})"}) {
        EXPECT_THROW(json::decodeText<CursorProcessIdentity>(bad), json::DecodingError) << bad;
    }
}

} // namespace
} // namespace corvane::cursorProcessIdentityTests
