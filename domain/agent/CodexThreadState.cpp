#include "domain/agent/CodexThreadState.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane {

bool CodexThreadState::mayHaveActiveWork() const {
    if (!known)
        return true;
    static constexpr std::array<std::string_view, 4> settledPhases{"idle", "completed", "failed",
                                                                   "interrupted"};
    return std::ranges::find(settledPhases, phase.value_or("")) == settledPhases.end();
}

} // namespace corvane
