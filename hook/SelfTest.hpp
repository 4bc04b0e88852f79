#pragma once

#include <filesystem>

namespace corvane::hook {

// Sends Corvane a self-test event, which it allows without showing a prompt, and prints whether
// it answered: "Corvane is answering hooks." (true) or "Corvane did not answer." (false).
bool runSelfTest(const std::filesystem::path& socket);

} // namespace corvane::hook
