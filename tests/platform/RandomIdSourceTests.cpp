/*
 * Draws a hundred identifiers, alternately from a RandomIdSource and from randomUuid, and checks
 * their form and that none repeats.
 */
#include "platform/RandomIdSource.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace corvane::platform::randomIdSourceTests {
namespace {

TEST(RandomIdSource, IdentifiersAreVersion4AndDistinct) {
    RandomIdSource ids;
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = (i % 2 == 0 ? ids.next() : randomUuid()).text();
        // In the 8-4-4-4-12 text, index 14 opens the third group and 19 the fourth.
        EXPECT_EQ(text[14], '4');
        EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

} // namespace
} // namespace corvane::platform::randomIdSourceTests
