#pragma once

#include "platform/session/PowerAssertion.hpp"
#include "tests/support/CountedHandle.hpp"

#include <memory>
#include <string>
#include <vector>

namespace corvane::testing {

// Records every keep-awake activity begun and tells how many are held.
class FakePowerAssertion final : public platform::PowerAssertion {
public:
    std::unique_ptr<Activity> preventIdleSleep(std::string_view reason) override {
        reasons.emplace_back(reason);
        return std::make_unique<CountedHandle<Activity>>(held);
    }

    int active() const { return *held; }

    std::vector<std::string> reasons;

private:
    std::shared_ptr<int> held = std::make_shared<int>(0);
};

} // namespace corvane::testing
