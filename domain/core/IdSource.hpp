#pragma once

#include "domain/core/Uuid.hpp"

namespace corvane {

// Where new identifiers come from. The model draws every new id from one it is handed, so that
// the same inputs give the same records; the random one is the platform's. Engines on a pool may
// ask one source from several threads at once.
class IdSource {
public:
    virtual ~IdSource() = default;
    // A new identifier, different from every one this source gave before.
    virtual Uuid next() = 0;
};

} // namespace corvane
