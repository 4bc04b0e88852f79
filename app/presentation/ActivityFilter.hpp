#pragma once

#include "app/presentation/UnifiedActivity.hpp"
#include "domain/approval/ActivityEntry.hpp"

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The Activity page's choice of what to list: a source and a search text. Task items have no
// option of their own; they show under "All".
struct ActivityFilter {
    static constexpr std::string_view all = "All";
    static constexpr std::string_view claude = "Claude";
    static constexpr std::array<std::string_view, 6> options{"All",    "Codex",     "Cursor",
                                                             "Claude", "Transfers", "ChatGPT"};

    std::string source{all};
    std::string search{};

    // The activities of the source (any with "All") whose title, outcome and detail, joined with
    // nothing between them, or whose whole command (of a prompt whose summary leaves some of it
    // out) contain the search text, letter case ignored under the locale (empty: the user's); in
    // the list's order. The whole command is searched on its own, as it is shown, so that a line
    // the summary leaves out is found and no match runs from the detail into the command.
    std::vector<UnifiedActivity> apply(std::span<const UnifiedActivity> activity,
                                       const std::string& locale = std::string()) const;

    // The Claude Code history can be exported and cleared while the page lists Claude items.
    bool offersClaudeHistory() const { return source == claude; }

    // "N records".
    static std::string recordCount(std::size_t count);
    // Whether any entry came from Claude Code: clearing its history needs one.
    static bool hasClaudeCodeEntry(std::span<const ActivityEntry> recent);

    friend bool operator==(const ActivityFilter&, const ActivityFilter&) = default;
};

} // namespace corvane
