#pragma once

#include <boost/describe/class.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// The whole of the text a prompt's summary shows the first line of (a command of several lines,
// a patch, a line too long for the summary), kept beside the summary wherever the summary leaves
// some of it out, so that the activity record shows in full what was asked and approved.
struct WholeCommand {
    // The most of the text that is kept: 16 KiB of UTF-8, cut between characters (grapheme
    // clusters). A script of a few hundred lines fits, and the activity log, which its rotation
    // keeps to 16 MiB, still holds some thousand entries of the largest commands.
    static constexpr std::size_t maximumBytes = 16 * 1024;

    std::string text;          // the text as the agent sent it, or its first maximumBytes bytes
    std::size_t moreLines = 0; // lines holding more than horizontal space that the summary leaves out
    // Present exactly when `text` was cut: how many lines holding more than horizontal space
    // begin after the cut (the rest of the line it was cut in is not counted).
    std::optional<std::size_t> linesAfterCut{};

    friend bool operator==(const WholeCommand&, const WholeCommand&) = default;
};
BOOST_DESCRIBE_STRUCT(WholeCommand, (), (text, moreLines, linesAfterCut))

} // namespace corvane
