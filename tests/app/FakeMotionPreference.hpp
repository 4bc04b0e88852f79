#pragma once

#include "platform/session/MotionPreference.hpp"

namespace corvane::testing {

// The user's wish for less motion, as the test sets it; counts how often it was asked.
class FakeMotionPreference final : public platform::MotionPreference {
public:
    bool reducesMotion() const override {
        ++questions;
        return reduce;
    }

    bool reduce = false;
    mutable int questions = 0;
};

} // namespace corvane::testing
