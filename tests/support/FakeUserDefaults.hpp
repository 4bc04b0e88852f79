#pragma once

#include "platform/UserDefaults.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <set>

namespace corvane::testing {

// Preferences held in memory, as the JSON values the file would hold. `failSynchronize` makes
// synchronize() report a failure, and `corruptReadBack` makes reading a text that was stored
// through the interface give other bytes than were stored, as a defaults database that lost a
// write would; values put into `values` directly read back as they are.
class FakeUserDefaults final : public platform::UserDefaults {
public:
    void remove(std::string_view key) override { values.erase(std::string(key)); }
    bool synchronize() override {
        ++synchronizations;
        return !failSynchronize;
    }

    std::map<std::string, nlohmann::json> values;
    bool failSynchronize = false;
    bool corruptReadBack = false;
    int synchronizations = 0;
    std::set<std::string> written;

protected:
    std::optional<nlohmann::json> value(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        if (found == values.end())
            return std::nullopt;
        if (corruptReadBack && written.contains(found->first) && found->second.is_string())
            return found->second.get<std::string>() + " ";
        return found->second;
    }
    void setValue(std::string_view key, nlohmann::json stored) override {
        values[std::string(key)] = std::move(stored);
        written.insert(std::string(key));
    }
};

} // namespace corvane::testing
