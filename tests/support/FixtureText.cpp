/*
 * Reads a whole fixture into a string, putting the full path in the exception when the file cannot
 * be opened.
 */
#include "tests/support/FixtureText.hpp"

#include "tests/support/BuildPaths.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace corvane::testing {

std::string fixtureText(std::string_view relativePath) {
    const std::string path = corvane::testing::fixturesFolder().string() + "/" + std::string(relativePath);
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("missing fixture " + path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace corvane::testing
