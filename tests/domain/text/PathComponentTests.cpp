/*
 * Tests taking the last name from a path: a trailing slash is skipped, slashes alone give "/", and
 * an empty path stays empty.
 */
#include "domain/text/PathComponent.hpp"

#include <gtest/gtest.h>

namespace corvane::text::pathComponentTests {
namespace {

TEST(LastPathComponent, isTheNameAfterTheLastSlash) {
    EXPECT_EQ(lastPathComponent("/a/b/report.txt"), "report.txt");
    EXPECT_EQ(lastPathComponent("/a/b/"), "b");
    EXPECT_EQ(lastPathComponent("report.txt"), "report.txt");
    EXPECT_EQ(lastPathComponent("//"), "/");
    EXPECT_EQ(lastPathComponent(""), "");
}

} // namespace
} // namespace corvane::text::pathComponentTests
