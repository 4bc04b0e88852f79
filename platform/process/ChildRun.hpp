#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane::platform {

// Runs a program to its end and reaps it: its standard output goes to the null device, while its
// standard input, standard error and environment are this process's. Blocks until the program
// exits; no time limit is set here. The exit status, or nothing when the program could not be
// started or a signal ended it.
std::optional<int> runToExit(const std::filesystem::path& program, const std::vector<std::string>& arguments);

} // namespace corvane::platform
