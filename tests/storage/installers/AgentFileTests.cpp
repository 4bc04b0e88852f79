#include "storage/installers/AgentFile.hpp"
#include "tests/storage/installers/InstallerTestSupport.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

namespace corvane::agentFileTests {
namespace {

namespace fs = std::filesystem;
using namespace corvane::testing;

// What a POSIX shell makes of the word: the single argument it passes on, as printf prints it.
std::string shellArgument(const std::string& word) {
    const std::unique_ptr<FILE, int (*)(FILE*)> shell(::popen(("printf '%s|' " + word).c_str(), "r"),
                                                      ::pclose);
    std::string output;
    char buffer[256];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, shell.get()))
        output.append(buffer, got);
    return output;
}

TEST(ShellQuoted, GivesOneWordThatTheShellReadsBackUnchanged) {
    for (const std::string path : {"/Users/ann/bin/corvane-hook", "/Users/o'neil/bin/corvane-hook",
                                   "/tmp/a b/$HOME/`id`/\\\"x\"/''/corvane-hook"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(shellArgument(shellQuoted(path)), path + "|");
    }
}

} // namespace
} // namespace corvane::agentFileTests
