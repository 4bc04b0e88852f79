#include "tests/support/ChildProgram.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <algorithm>
#include <array>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::hookLinkageTests {
namespace {

// The shared libraries the dynamic loader would load for the program, by the name each line of
// its listing begins with ("libc.so.6", "/lib64/ld-linux-x86-64.so.2").
std::vector<std::string> loadedLibraries(const std::string& listing) {
    std::vector<std::string> libraries;
    std::istringstream lines(listing);
    for (std::string name; lines >> name;) {
        libraries.push_back(name);
        lines.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    }
    return libraries;
}

// The C and C++ runtimes, the sanitizers of the dev build, and ICU's common library with its
// data, which the hook's text rules (trimming, lower-casing, NFC) call.
bool isAllowed(std::string_view library) {
    constexpr std::array<std::string_view, 10> prefixes{
        "linux-vdso.so.", "libc.so.",       "libm.so.",    "libstdc++.so.", "libgcc_s.so.",
        "libicuuc.so.",   "libicudata.so.", "libasan.so.", "libubsan.so.",  "/lib64/ld-linux"};
    return std::ranges::any_of(prefixes,
                               [&](std::string_view prefix) { return library.starts_with(prefix); });
}

TEST(HookToolLinkage, LoadsNoLibraryItsCodeDoesNotCall) {
    testing::TemporaryDirectory scratch;
    // With this variable the dynamic loader lists what it would load, as ldd does, and the
    // program itself does not run.
    testing::ProgramOptions options;
    options.environment = {{"LD_TRACE_LOADED_OBJECTS", "1"}};
    const testing::ProgramRun run =
        testing::runProgram(testing::builtProgram("corvane-hook"), options, scratch.path());
    ASSERT_EQ(run.status, 0) << run.standardError;
    const std::vector<std::string> libraries = loadedLibraries(run.standardOutput);
    ASSERT_FALSE(libraries.empty());
    for (const std::string& library : libraries)
        EXPECT_TRUE(isAllowed(library)) << library << " is loaded by the hook tool";
}

} // namespace
} // namespace corvane::hookLinkageTests
