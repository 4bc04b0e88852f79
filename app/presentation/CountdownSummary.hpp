#pragma once

#include "domain/approval/AgentPrompt.hpp"

#include <cstddef>
#include <string>

namespace corvane {

// What every place that shows a prompt being counted down (the countdown panel, the tray and the
// overview's card) says of what is approved: the prompt's summary, and how many lines of it the
// summary leaves out, said where no cut of the summary hides it. All of them take it from here,
// so that none shows a command's first line without saying that more of it runs. The summary is
// shown as shownText shows agent text.
struct CountdownSummary {
    std::string summary; // the prompt's summary, one line
    // What the summary leaves out: "+1 more line", "+3 more lines", or empty when it leaves out
    // none.
    std::string more;

    static CountdownSummary of(const AgentPrompt& prompt);

    // Both on one short line, for a place that has room for one (the tray): the summary cut to
    // `longest` characters, ending in "…" where it is cut (as a summary cut at its own limit
    // already does), then what it leaves out, which no cut hides: "Bash: git status · +1 more line".
    std::string line(std::size_t longest) const;

    friend bool operator==(const CountdownSummary&, const CountdownSummary&) = default;
};

} // namespace corvane
