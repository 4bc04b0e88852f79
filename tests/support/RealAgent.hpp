#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::testing {

// An agent program that the set-up (scripts/install-deps --agents) installed for the tests at
// its pinned version, or why it could not.
struct RealAgent {
    std::filesystem::path program; // empty when the set-up could not install it
    std::string unavailable;       // then the set-up's reason, for GTEST_SKIP
};

// Finds the installed agent program "claude" or "codex". A program the set-up could not install
// (the registry unreachable, npm failing, the program not starting) comes with the set-up's
// reason; every test of a real agent skips with that reason and for no other. Throws when the
// set-up never ran, so that a missing set-up fails the tests instead of skipping them.
RealAgent realAgent(std::string_view name);

} // namespace corvane::testing
