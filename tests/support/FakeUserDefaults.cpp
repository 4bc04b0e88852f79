/*
 * Keeps preferences in a map and records the keys set through setValue, so that a read can tell
 * those from values a test placed directly.
 */
#include "tests/support/FakeUserDefaults.hpp"

#include <utility>

namespace corvane::testing {

void FakeUserDefaults::remove(std::string_view key) {
    values.erase(std::string(key));
}

bool FakeUserDefaults::synchronize() {
    ++synchronizations;
    return !failSynchronize;
}

std::optional<nlohmann::json> FakeUserDefaults::value(std::string_view key) const {
    const auto found = values.find(std::string(key));
    if (found == values.end())
        return std::nullopt;
    // Only texts are altered: "abc" reads back as "abc ", while a number stays as it is.
    if (corruptReadBack && written.contains(found->first) && found->second.is_string())
        return found->second.get<std::string>() + " ";
    return found->second;
}

void FakeUserDefaults::setValue(std::string_view key, nlohmann::json stored) {
    values[std::string(key)] = std::move(stored);
    written.insert(std::string(key));
}

} // namespace corvane::testing
