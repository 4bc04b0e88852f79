#pragma once

#include "platform/UserDefaults.hpp"

#include <map>

namespace corvane::testing {

// Preferences held in memory. `failSynchronize` makes synchronize() report a failure, and
// `corruptReadBack` makes reading a key give other bytes than were stored, as a defaults
// database that lost a write would.
class FakeUserDefaults final : public platform::UserDefaults {
public:
    std::optional<std::string> data(std::string_view key) const override {
        const auto found = values.find(std::string(key));
        if (found == values.end()) return std::nullopt;
        if (corruptReadBack) return found->second + " ";
        return found->second;
    }
    void setData(std::string_view key, std::string_view bytes) override { values[std::string(key)] = bytes; }
    void remove(std::string_view key) override { values.erase(std::string(key)); }
    bool synchronize() override {
        ++synchronizations;
        return !failSynchronize;
    }

    std::map<std::string, std::string> values;
    bool failSynchronize = false;
    bool corruptReadBack = false;
    int synchronizations = 0;
};

} // namespace corvane::testing
