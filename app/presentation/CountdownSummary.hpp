#pragma once

#include "domain/approval/ActivityEntry.hpp"
#include "domain/approval/AgentPrompt.hpp"
#include "domain/approval/WholeCommand.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// What every place that shows a prompt (the countdown panel, the tray and the overview's card
// while it counts down; the activity's rows once it is recorded) says of what is asked: the
// prompt's summary, how many lines of it the summary leaves out, said where no cut of the
// summary hides it, and the whole command for the places that have room to show it. All of them
// take it from here, so that none shows a command's first line without saying that more of it
// runs. The texts are shown as shownText shows agent text.
struct CountdownSummary {
    std::string summary; // the prompt's summary, one line
    // What the summary leaves out: "+1 more line", "+3 more lines", or empty when it leaves out
    // none.
    std::string more;
    // The whole command as it is shown for review (wholeCommandText), wherever the summary leaves
    // some of it out (a line cut at the summary's length, more lines); empty where it leaves out
    // nothing.
    std::string wholeCommand{};

    static CountdownSummary of(const AgentPrompt& prompt);
    static CountdownSummary of(const ActivityEntry& entry);

    // "+1 more line", "+2 more lines"; empty for none.
    static std::string moreLinesText(std::size_t lines);

    // The whole command as it is shown for review: its lines as they are, each control shown
    // visibly, and where it was cut at its bound "…" and, when whole lines follow the cut, a line
    // of its own saying how many: "+12 more lines".
    static std::string wholeCommandText(const WholeCommand& whole);

    // Both on one short line, for a place that has room for one (the tray): the summary cut to
    // `longest` characters, ending in "…" where it is cut (as a summary cut at its own limit
    // already does), then what it leaves out, which no cut hides: "Bash: git status · +1 more line".
    std::string line(std::size_t longest) const;

    friend bool operator==(const CountdownSummary&, const CountdownSummary&) = default;

private:
    static CountdownSummary of(const std::string& summary, const std::optional<WholeCommand>& whole);
};

} // namespace corvane
