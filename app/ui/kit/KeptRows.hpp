#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::ui {

// The rows of a list that follows its items in place. For each item, in order, the row of `rows`
// with the same key is kept and `update` tells it the item; an item without one gets a row from
// `make`. The rows of items no longer listed go. A list that gained one item builds one row.
template <class Row, class Items, class RowKey, class ItemKey, class Make, class Update>
std::vector<std::unique_ptr<Row>> keepRows(std::vector<std::unique_ptr<Row>> rows, const Items& items,
                                           RowKey rowKey, ItemKey itemKey, Make make, Update update) {
    std::map<std::string, std::unique_ptr<Row>, std::less<>> previous;
    for (auto& row : rows)
        previous.emplace(rowKey(*row), std::move(row));
    std::vector<std::unique_ptr<Row>> kept;
    for (const auto& item : items) {
        const auto found = previous.find(itemKey(item));
        if (found != previous.end() && found->second) {
            update(*found->second, item);
            kept.push_back(std::move(found->second));
        } else {
            kept.push_back(make(item));
        }
    }
    return kept;
}

} // namespace corvane::ui
