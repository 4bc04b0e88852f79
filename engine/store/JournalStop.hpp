#pragma once

// What the engines that keep their state in a journal say when a write to it fails: each stops
// writing for the rest of its run, so only a new start brings it back.

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::journalStop {

// What the user does about a journal whose file failed.
inline constexpr std::string_view remedy = "Mend the file, then quit and start Corvane.";

// The issue of an engine stopped by the failure being handled: the prefix and the failure's
// sentence, followed by the remedy when the file itself failed (an IoFault); a journal that
// refused the state it was given says so alone. Call only from a catch block.
std::string issue(std::string_view prefix);

// The same, with the failure's sentence told as describedWithFile tells it: followed by the file
// it lies in, relative to `supportFolder`, and what that file was to the work that failed.
std::string issue(std::string_view prefix, const std::filesystem::path& supportFolder);

} // namespace corvane::journalStop
