#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/IdSource.hpp"
#include "engine/EngineFacilities.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

namespace corvane::testing {

// The test's clock as the parts under test hold it; the test keeps it alive.
inline std::shared_ptr<const Clock> borrowedClock(const Clock& clock) {
    return std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &clock);
}

// The user running the test, with the environment given.
inline UserIdentity testUser(std::map<std::string, std::string> environment = {}) {
    return UserIdentity{.uid = static_cast<std::uint32_t>(::getuid()), .environment = std::move(environment)};
}

// The test's clock and id source as an engine holds them, and the user running the test; the test
// keeps both alive longer than the engines it builds. Engines that share a journal share one id
// source, so that the ids they state stay distinct.
inline EngineFacilities borrowedFacilities(const Clock& clock, IdSource& ids,
                                           UserIdentity user = testUser()) {
    return EngineFacilities{.clock = borrowedClock(clock),
                            .ids = std::shared_ptr<IdSource>(std::shared_ptr<IdSource>(), &ids),
                            .user = std::move(user)};
}

} // namespace corvane::testing
