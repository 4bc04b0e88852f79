/*
 * Checks the order that a locale's collation gives to names: numbers by value, letter case
 * ignored, and composed and decomposed accents treated as equal. It also covers a locale with its
 * own alphabet and ill-formed input.
 */
#include "domain/text/collation/NameCollation.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::text::nameCollationTests {
namespace {

TEST(NameCollation, OrdersNamesAsAFileBrowserDoes) {
    const NameCollation collation("en_US");
    const struct {
        std::string a;
        std::string b;
        std::weak_ordering order;
    } cases[] = {
        {"Account 2", "Account 10", std::weak_ordering::less},
        {"alpha", "Beta", std::weak_ordering::less},
        {"beta", "Alpha", std::weak_ordering::greater},
        {"Work", "work", std::weak_ordering::equivalent},
        {"Caf\u00E9", "Cafe\u0301", std::weak_ordering::equivalent},
        {"cafe", "caf\u00E9", std::weak_ordering::less},
        {"", "a", std::weak_ordering::less},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(collation.compare(c.a, c.b), c.order) << c.a << " | " << c.b;
        // The swapped comparison must give the mirrored result. Comparing 0 with an ordering
        // reverses it, so a "greater" from (b, a) becomes the "less" expected for (a, b).
        EXPECT_EQ(0 <=> collation.compare(c.b, c.a), c.order) << c.b << " | " << c.a;
    }
}

TEST(NameCollation, FollowsTheLocaleAndSurvivesBadInput) {
    // Swedish sorts "ö" after "z"; English sorts it with "o".
    EXPECT_EQ(NameCollation("sv_SE").compare("\u00F6l", "zebra"), std::weak_ordering::greater);
    EXPECT_EQ(NameCollation("en_US").compare("\u00F6l", "zebra"), std::weak_ordering::less);
    // FF and FE never occur in UTF-8. The test asks just that comparing them does not throw; the
    // resulting order is left open.
    EXPECT_NO_THROW(NameCollation("en_US").compare("\xFF\xFE", "a"));
    EXPECT_NO_THROW(NameCollation::user().compare("a", "b"));
}

} // namespace
} // namespace corvane::text::nameCollationTests
