/*
 * Tests the last component of a path against a table, where repeated trailing slashes are ignored,
 * a path of slashes alone gives the root, and failures print the path.
 */
#include "domain/text/PathText.hpp"

#include <gtest/gtest.h>

namespace corvane::text {
namespace {

TEST(LastPathComponent, IgnoresTrailingSlashesAndKeepsTheRoot) {
    const struct {
        std::string_view path;
        std::string_view component;
    } cases[] = {
        {"/a/b/report.txt", "report.txt"},
        {"/tmp/proj", "proj"},
        {"/tmp/proj//", "proj"},
        {"relative", "relative"},
        {"/", "/"},
        {"///", "/"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lastPathComponent(c.path), c.component) << c.path;
}

} // namespace
} // namespace corvane::text
