// The Codex builds the system supports: the desktop app, its native command-line tool and the
// command-line versions whose history the stop check reads.
#include "domain/codex/CodexDesktopContract.hpp"
#include "domain/codex/CodexDesktopStopRules.hpp"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace corvane::codexDesktopContractTests {
namespace {

TEST(CodexDesktopContract, SupportsExactlyTheListedVersions) {
    const struct {
        std::optional<std::string> version;
        bool app;
        bool cli;
    } cases[] = {
        {"26.1103.60933", true, false},
        {"26.1106.51428", true, false},
        {"26.1103.60933 ", false, false},
        {"26.1103", false, false},
        {"0.167.0-alpha.3.2", false, true},
        {"0.167.0-alpha.4.1", false, true},
        {"0.167.0", false, false},
        {"0.169.0", false, false},
        {"", false, false},
        {std::nullopt, false, false},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.version.value_or("none"));
        EXPECT_EQ(CodexDesktopContract::supportsApp(example.version), example.app);
        EXPECT_EQ(CodexDesktopContract::supportsNativeCLI(example.version), example.cli);
        EXPECT_EQ(CodexDesktopStopRules::supportsHistoryCLI(example.version), example.cli);
    }
}

} // namespace
} // namespace corvane::codexDesktopContractTests
