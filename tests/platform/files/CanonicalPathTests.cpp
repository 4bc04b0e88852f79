#include "platform/files/CanonicalPath.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace corvane::platform::canonicalPathTests {
namespace {

// The test folder holds real/, real/file, deep/inner/, and the links link -> real and
// nested -> deep/inner.
class CanonicalPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder / "real");
        std::filesystem::create_directories(folder / "deep" / "inner");
        std::ofstream(folder / "real" / "file") << "x";
        std::filesystem::create_directory_symlink(folder / "real", folder / "link");
        std::filesystem::create_directory_symlink("deep/inner", folder / "nested");
    }

    corvane::testing::TemporaryDirectory folder;
};

TEST_F(CanonicalPathTest, NormalisesTheTextThenResolvesTheExistingPrefix) {
    // "@" at the start of a case stands for the test folder.
    const struct {
        std::string input;
        std::string expected;
    } cases[] = {
        // Lexical rules, on names that do not exist.
        {"/", "/"},
        {"//", "/"},
        {"/..", "/"},
        {"/corvane-missing/./b/../c/", "/corvane-missing/c"},
        {"//corvane-missing//y/", "/corvane-missing/y"},
        {"/../../corvane-missing/..", "/"},
        // Links in the existing part are resolved; a missing tail stays as written.
        {"@/link/file", "@/real/file"},
        {"@/link", "@/real"},
        {"@/link/missing/deeper/", "@/real/missing/deeper"},
        {"@/real/./file/", "@/real/file"},
        // ".." is applied to the text before any link is followed: the physical parent of
        // nested/ would be deep/.
        {"@/nested/../x", "@/x"},
        {"@/nested/x", "@/deep/inner/x"},
        // Relative text is left for the caller to refuse.
        {"", ""},
        {"relative/../path", "relative/../path"},
        {"./x/", "./x/"},
    };
    const auto expand = [&](const std::string& text) {
        return text.starts_with('@') ? folder.path().string() + text.substr(1) : text;
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(canonicalPath(expand(input)), expand(expected)) << "for " << input;
    }
}

TEST_F(CanonicalPathTest, LeadsThroughSymbolicLinkLooksAtEveryComponent) {
    std::filesystem::create_symlink(folder / "real" / "file", folder / "real" / "link");

    EXPECT_FALSE(leadsThroughSymbolicLink(folder / "real" / "file"));
    EXPECT_FALSE(leadsThroughSymbolicLink(folder / "real" / "missing" / "file"));
    EXPECT_FALSE(leadsThroughSymbolicLink(folder / "real" / ".." / "real" / "file"));
    EXPECT_TRUE(leadsThroughSymbolicLink(folder / "real" / "link"));
    EXPECT_TRUE(leadsThroughSymbolicLink(folder / "link" / "file"));
    EXPECT_TRUE(leadsThroughSymbolicLink(folder / "link" / "missing"));
}

TEST(IsAbsolutePathTest, OnlyALeadingSlashMakesAPathAbsolute) {
    EXPECT_TRUE(isAbsolutePath("/"));
    EXPECT_TRUE(isAbsolutePath("/a/b"));
    EXPECT_FALSE(isAbsolutePath(""));
    EXPECT_FALSE(isAbsolutePath("a/b"));
    EXPECT_FALSE(isAbsolutePath("~/a"));
}

} // namespace
} // namespace corvane::platform::canonicalPathTests
