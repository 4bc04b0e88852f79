#pragma once

#include "domain/core/Uuid.hpp"
#include "domain/work/WorkItem.hpp"

#include <string_view>
#include <vector>

// What the work queue journal's loading, saving and migrations share.
namespace corvane::workqueue {

// The review texts.
inline constexpr std::string_view invalidFile = "Queue file ownership or type is invalid";
inline constexpr std::string_view incompleteRecord =
    "Work queue has an incomplete journal record; review is required";
inline constexpr std::string_view foreignRecord = "Work queue version, owner or Codex home does not match";
inline constexpr std::string_view incompleteOrder = "Work queue ordering is incomplete or duplicated";
inline constexpr std::string_view targetOwnership = "Work queue target ownership does not match";
inline constexpr std::string_view firstBackupDiffers =
    "Queue migration backup differs; retain both files for review";

// The ids of the items, in their order.
inline std::vector<Uuid> itemIDs(const std::vector<WorkItem>& items) {
    std::vector<Uuid> ids;
    ids.reserve(items.size());
    for (const WorkItem& item : items)
        ids.push_back(item.id);
    return ids;
}

} // namespace corvane::workqueue
