/*
 * Tests splitting at a separator without dropping empty pieces.
 */
#include "domain/text/Split.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace corvane::text::splitTests {
namespace {

using ::testing::ElementsAre;

TEST(SplitKeepingEmpty, KeepsEveryEmptyPiece) {
    EXPECT_THAT(splitKeepingEmpty("a:b:c", ':'), ElementsAre("a", "b", "c"));
    // Four separators give five pieces, so n separators give n + 1, and empty text gives one empty
    // piece.
    EXPECT_THAT(splitKeepingEmpty(":a::b:", ':'), ElementsAre("", "a", "", "b", ""));
    EXPECT_THAT(splitKeepingEmpty("", ':'), ElementsAre(""));
    EXPECT_THAT(splitKeepingEmpty("no separator", ':'), ElementsAre("no separator"));
}

} // namespace
} // namespace corvane::text::splitTests
