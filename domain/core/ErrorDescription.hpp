#pragma once

#include <exception>
#include <filesystem>
#include <string>

namespace corvane {

// The error's sentence for a user, followed in parentheses by the file it names to the user
// (Error::shownFile()), relative to `folder` when the file lies inside it, the whole path
// otherwise, and by what the file is to the work that failed (Error::shownRole()):
// "The given data was not valid JSON. (continuation-v3.jsonl)"
// "Expected date string to be ISO8601-formatted. (continuation.jsonl, the legacy log being
// imported)"
std::string describedWithFile(const std::exception& error, const std::filesystem::path& folder);

} // namespace corvane
