#pragma once

#include "domain/approval/KeySequence.hpp"
#include "domain/approval/PromptFamily.hpp"
#include "domain/core/Hash.hpp"

#include <string>
#include <vector>

namespace corvane {

// A prompt found on a terminal screen. The keys are typed only while every confirm marker still
// stands within the session's last confirmTailLines lines (after its trailing blank lines), so an
// answer never lands on a screen that has changed.
struct ScreenMatch {
    PromptFamily family{};
    std::string identity; // stable text of the prompt: equal screens give equal identities
    std::string summary;  // one line for the countdown panel and the history
    KeySequence keys;     // what to type to approve
    std::vector<std::string> confirmMarkers;
    int confirmTailLines = 0;

    friend bool operator==(const ScreenMatch&, const ScreenMatch&) = default;
};

} // namespace corvane

template <>
struct std::hash<corvane::ScreenMatch> {
    std::size_t operator()(const corvane::ScreenMatch& match) const {
        std::size_t seed = corvane::hashValues(match.family, match.identity, match.summary, match.keys,
                                               match.confirmMarkers.size(), match.confirmTailLines);
        for (const auto& marker : match.confirmMarkers)
            corvane::hashCombine(seed, marker);
        return seed;
    }
};
