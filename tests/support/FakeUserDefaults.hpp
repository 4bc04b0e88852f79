#pragma once

#include "platform/UserDefaults.hpp"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace corvane::testing {

// Preferences held in memory, as the JSON values the file would hold. `failSynchronize` makes
// synchronize() report a failure, and `corruptReadBack` makes reading a text that was stored
// through the interface give other bytes than were stored, as a defaults database that lost a
// write would; values put into `values` directly read back as they are.
class FakeUserDefaults final : public platform::UserDefaults {
public:
    void remove(std::string_view key) override;
    bool synchronize() override;

    std::map<std::string, nlohmann::json> values;
    bool failSynchronize = false;
    bool corruptReadBack = false;
    int synchronizations = 0;
    std::set<std::string> written;

protected:
    std::optional<nlohmann::json> value(std::string_view key) const override;
    void setValue(std::string_view key, nlohmann::json stored) override;
};

} // namespace corvane::testing
