#pragma once

#include "domain/approval/Agent.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/approval/PromptIdentifiers.hpp"
#include "domain/approval/Surface.hpp"
#include "domain/approval/WholeCommand.hpp"

#include <boost/describe/class.hpp>
#include <cstddef>
#include <optional>
#include <string>

namespace corvane {

// One permission prompt as a source hands it to the approval engine.
struct AgentPrompt {
    // The longest label, in characters (grapheme clusters); sources cut longer ones as summaries
    // are cut, since labels carry agent-supplied text (a working folder's name) into entries.
    static constexpr std::size_t maximumLabelLength = 120;

    PromptID id;
    SourceID source;
    Agent agent{};
    Channel channel{};
    Surface surface;
    std::string label;   // where it comes from, shown in the countdown panel and the history
    std::string summary; // one line telling what is asked
    PromptFamily family{};
    bool observeOnly = false; // the source only watches it; nothing may answer it
    // The whole of what the summary shows the first line of, with how many of its lines the
    // summary leaves out; absent when the summary leaves out nothing or the source cannot tell.
    std::optional<WholeCommand> wholeCommand{};

    friend bool operator==(const AgentPrompt&, const AgentPrompt&) = default;
};
BOOST_DESCRIBE_STRUCT(AgentPrompt, (),
                      (id, source, agent, channel, surface, label, summary, family, observeOnly,
                       wholeCommand))

} // namespace corvane

template <>
struct std::hash<corvane::AgentPrompt> : corvane::RecordHash<corvane::AgentPrompt> {};
