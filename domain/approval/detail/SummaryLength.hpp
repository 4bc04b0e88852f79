#pragma once

#include "domain/text/Graphemes.hpp"

#include <cstddef>
#include <string>
#include <utility>

// Internal to domain/approval: the length limit shared by every prompt summary.
namespace corvane {

// The longest one-line summary of a prompt, in characters (grapheme clusters).
inline constexpr std::size_t maximumSummaryLength = 120;

// The summary itself when it fits; otherwise its first 119 characters and "…", 120 in all.
inline std::string limitedSummary(std::string summary) {
    return text::shortened(std::move(summary), maximumSummaryLength);
}

} // namespace corvane
