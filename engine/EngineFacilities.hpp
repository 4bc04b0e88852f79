#pragma once

#include "domain/core/Clock.hpp"
#include "domain/core/IdSource.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace corvane {

// The user the program runs for, as the engines see them: the real user id that owns the agents'
// files, sessions and processes, and the environment the agents' tools run under.
struct UserIdentity {
    std::uint32_t uid = 0;
    std::map<std::string, std::string> environment;
};

// What an engine reads of time, new ids and the user. No engine reads the system's clock,
// randomness, user id or environment itself (scripts/check-layers refuses the calls under
// engine/): whoever builds an engine hands it these, the application the system's, a test a
// manual clock and sequential ids, so that the test can state the times and ids it expects.
//
// The clock and the id source are shared: an engine's coroutines, and the tasks its closures
// start, may outlive the call that built it, and each keeps what it reads alive while it runs.
// Both may be used from any thread.
struct EngineFacilities {
    std::shared_ptr<const Clock> clock;
    std::shared_ptr<IdSource> ids;
    UserIdentity user;
};

} // namespace corvane
