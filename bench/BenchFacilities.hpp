#pragma once

// The facilities a benchmark hands the engine it drives: a clock the benchmark keeps (a manual
// one, or this machine's) and outlives the engine, random ids, and this user with the given
// environment.

#include "domain/core/Clock.hpp"
#include "engine/EngineFacilities.hpp"
#include "platform/RandomIdSource.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace corvane::bench {

inline EngineFacilities benchFacilities(const Clock& clock,
                                        std::map<std::string, std::string> environment = {}) {
    return EngineFacilities{
        // The benchmark owns the clock and keeps it past the engine: the pointer does not own it.
        .clock = std::shared_ptr<const Clock>(std::shared_ptr<const Clock>(), &clock),
        .ids = std::make_shared<platform::RandomIdSource>(),
        .user = {.uid = static_cast<std::uint32_t>(::getuid()), .environment = std::move(environment)}};
}

} // namespace corvane::bench
