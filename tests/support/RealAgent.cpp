/*
 * Resolves an agent's name to its npm link in the set-up's folder. A "<name>.unavailable" file is
 * looked at first and wins over any installed program.
 */
#include "tests/support/RealAgent.hpp"

#include "tests/support/BuildPaths.hpp"

#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace corvane::testing {

RealAgent realAgent(std::string_view name) {
    const std::filesystem::path folder = agentsFolder();
    std::ifstream unavailable(folder / (std::string(name) + ".unavailable"));
    // A blank first line gives the general reason; a file with nothing in it counts as no marker.
    if (std::string reason; std::getline(unavailable, reason))
        return {{}, reason.empty() ? "the set-up could not install " + std::string(name) : reason};
    std::filesystem::path program = folder / name / "node_modules" / ".bin" / name;
    if (::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error("The set-up did not install " + std::string(name) + " in " +
                                 folder.string() + ": run scripts/install-deps --agents " + folder.string() +
                                 " (make test does).");
    return {std::move(program), {}};
}

} // namespace corvane::testing
