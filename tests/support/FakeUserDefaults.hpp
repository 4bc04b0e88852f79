#pragma once

#include "platform/UserDefaults.hpp"

#include <map>
#include <set>

namespace corvane::testing {

// Preferences held in memory. `failSynchronize` makes synchronize() report a failure, and
// `corruptReadBack` makes reading a key that setData() stored give other bytes than were stored,
// as a defaults database that lost a write would; values put into `values` directly read back
// as they are.
class FakeUserDefaults final : public platform::UserDefaults {
public:
    std::optional<std::string> data(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        if (found == values.end())
            return std::nullopt;
        if (corruptReadBack && written.contains(found->first))
            return found->second + " ";
        return found->second;
    }
    void setData(std::string_view key, std::string_view bytes) override {
        values[std::string(key)] = bytes;
        written.insert(std::string(key));
    }
    void remove(std::string_view key) override { values.erase(std::string(key)); }
    bool synchronize() override {
        ++synchronizations;
        return !failSynchronize;
    }

    std::map<std::string, std::string> values;
    bool failSynchronize = false;
    bool corruptReadBack = false;
    int synchronizations = 0;
    std::set<std::string> written;
};

} // namespace corvane::testing
