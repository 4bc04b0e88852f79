/*
 * Narrows the activity list by source and search text, and supplies the small facts shown with it.
 * An item must pass both tests; the survivors are copied in their original order, so the result
 * doesn't depend on the input span staying alive.
 */
#include "app/presentation/ActivityFilter.hpp"

#include "domain/text/NumberText.hpp"
#include "domain/text/formats/DateText.hpp"
#include "domain/text/formats/LocaleNumber.hpp"
#include "domain/text/formats/TimeOfDay.hpp"
#include "platform/locale/CurrentTimeLocale.hpp"

#include <algorithm>

namespace corvane {

std::vector<UnifiedActivity> ActivityFilter::apply(std::span<const UnifiedActivity> activity,
                                                   const std::string& locale) const {
    // Resolved once before the loop, so one call compares all items under the same locale.
    const std::string searchLocale = locale.empty() ? platform::currentTimeLocale() : locale;
    std::vector<UnifiedActivity> kept;
    for (const UnifiedActivity& item : activity) {
        if (source != all && rawValue(item.source) != source)
            continue;
        // An empty search keeps the item. Otherwise a match in the joined title, outcome and
        // detail suffices, and the whole command is searched only when that misses.
        if (!search.empty() &&
            !text::containsIgnoringCase(item.title + item.outcome + item.detail, search, searchLocale) &&
            !text::containsIgnoringCase(item.wholeCommand, search, searchLocale))
            continue;
        kept.push_back(item);
    }
    return kept;
}

std::string ActivityFilter::recordCount(std::size_t count) {
    // A plain integer, as "%lld" writes it: no grouping.
    return text::countOf(count, "record", "records");
}

bool ActivityFilter::hasClaudeCodeEntry(std::span<const ActivityEntry> recent) {
    // False for an empty list.
    return std::ranges::any_of(recent,
                               [](const ActivityEntry& entry) { return entry.agent == Agent::claudeCode; });
}

} // namespace corvane
