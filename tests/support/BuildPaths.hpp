#pragma once

#include <filesystem>

namespace corvane::testing {

// Where this build keeps what the tests read and run. The folders are written into one source file
// that CMake generates in the build folder, not into the compile flags of every test, so that a
// checkout in another folder compiles the test sources to the same objects and reuses the compiler
// cache.
std::filesystem::path fixturesFolder();    // tests/fixtures
std::filesystem::path fakesFolder();       // tests/fakes
std::filesystem::path agentsFolder();      // the agent programs the set-up installed
std::filesystem::path sourceFolder();      // the checkout
std::filesystem::path buildFolder();       // this build
std::filesystem::path screenshotsFolder(); // where widget tests save pictures for review
std::filesystem::path cmakeCommand();      // the cmake that configured this build

} // namespace corvane::testing
