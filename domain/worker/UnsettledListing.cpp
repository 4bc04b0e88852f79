/*
 * Ranks the unsettled actions and picks those that fit a number of bytes. Actions are added first,
 * then those shown in a second list are marked, and only then is the fit computed, because a mark
 * doubles an action's size. The result owns its shortened copies, read in rank order or found by
 * id.
 */
#include "domain/worker/UnsettledListing.hpp"

#include "domain/json/Codec.hpp"
#include "domain/worker/HistoryBound.hpp"

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>

namespace corvane {
namespace {

// The values are the sort order: a lower one ranks earlier.
enum Group { listedFirst, inFlight, toBeSent };

} // namespace

void UnsettledListing::add(const ContinuationAction& action, bool first) {
    const bool unsent = isUnsent(action.state);
    Entry entry{.action = action,
                .group = first    ? listedFirst
                         : unsent ? toBeSent
                                  : inFlight,
                .next = action.retryAt ? std::max(action.due, *action.retryAt) : action.due,
                .order = entries_.size()};
    // Taken before the push, so it is the new entry's position; a repeated id keeps its first
    // position.
    indices_.emplace(action.id, entries_.size());
    entries_.push_back(std::move(entry));
}

void UnsettledListing::listTwice(const Uuid& id) {
    if (const auto found = indices_.find(id); found != indices_.end())
        entries_[found->second].listings = 2;
}

std::vector<const UnsettledListing::Entry*> UnsettledListing::ranked() const {
    std::vector<const Entry*> order;
    order.reserve(entries_.size());
    for (const Entry& entry : entries_)
        order.push_back(&entry);
    std::ranges::sort(order, {}, [](const Entry* entry) {
        // Only unsent actions sort by time; the others share one date, so the order of adding
        // decides.
        const Date next = entry->group == toBeSent ? entry->next : Date{};
        return std::tuple(entry->group, next, entry->order);
    });
    return order;
}

UnsettledListing::Kept UnsettledListing::fit(std::size_t bytes) const {
    const std::vector<const Entry*> order = ranked();
    std::vector<Listed> forms;
    std::vector<std::size_t> sizes;
    for (const std::size_t cut : HistoryBound::listingCuts) {
        forms.clear();
        sizes.clear();
        std::size_t total = 0;
        for (const Entry* entry : order) {
            ContinuationAction form = HistoryBound::listed(entry->action, cut);
            std::string text = json::encodeText(form);
            // Its encoded bytes and a separating comma, in each list that shows it.
            sizes.push_back((text.size() + 1) * entry->listings);
            forms.push_back(Listed{std::move(form), std::move(text)});
            total += sizes.back();
        }
        // Cuts run from longest to shortest, so the first that fits wins; if none does, the
        // shortest forms remain.
        if (total <= bytes)
            break;
    }
    Kept kept;
    std::size_t used = 0;
    // Stops at the first action that does not fit, even if a later one would: with 100 bytes and
    // sizes 60, 50 and 30, only the first is kept.
    for (std::size_t index = 0; index < forms.size() && used + sizes[index] <= bytes; ++index) {
        used += sizes[index];
        kept.positions_.emplace(forms[index].action.id, kept.ranked_.size());
        kept.ranked_.push_back(std::move(forms[index]));
    }
    return kept;
}

const UnsettledListing::Listed* UnsettledListing::Kept::find(const Uuid& id) const {
    const auto found = positions_.find(id);
    return found == positions_.end() ? nullptr : &ranked_[found->second];
}

} // namespace corvane
