#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationAction.hpp"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace corvane {

// The unsettled actions of one bounded snapshot, and which of them a listing of some bytes holds
// (HistoryBound). Each is ranked when added: the one the snapshot lists first, then those in
// flight or awaiting review in the snapshot's order, then those still to be sent, the next due
// first (a retry's time when it is later than the due time).
class UnsettledListing {
public:
    // An action in the form a listing shows it, with the JSON text of that form.
    struct Listed {
        ContinuationAction action;
        std::string text;
    };
    // The actions kept, in their listed form and in rank order.
    class Kept {
    public:
        const std::vector<Listed>& ranked() const noexcept { return ranked_; }
        std::size_t size() const noexcept { return ranked_.size(); }
        // The kept action of this id; null when it is not kept.
        const Listed* find(const Uuid& id) const;

    private:
        friend class UnsettledListing;
        std::vector<Listed> ranked_;
        std::unordered_map<Uuid, std::size_t> positions_;
    };

    // Adds an unsettled action; `first` when the snapshot lists it first.
    void add(const ContinuationAction& action, bool first);
    bool contains(const Uuid& id) const { return indices_.contains(id); }
    // The action is listed a second time (the Cursor part's list), so it takes twice its bytes.
    void listTwice(const Uuid& id);
    std::size_t size() const { return entries_.size(); }

    // The actions a listing of at most `bytes` holds: all of them with their messages cut to the
    // longest of HistoryBound::listingCuts at which they all fit, or else, cut to the shortest,
    // as many of the first-ranked as fit.
    Kept fit(std::size_t bytes) const;

private:
    struct Entry {
        ContinuationAction action;
        int group = 0;
        Date next; // for those still to be sent
        std::size_t order = 0;
        std::size_t listings = 1;
    };

    // The entries in rank order.
    std::vector<const Entry*> ranked() const;

    std::vector<Entry> entries_;
    std::unordered_map<Uuid, std::size_t> indices_;
};

} // namespace corvane
