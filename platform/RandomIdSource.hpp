#pragma once

#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"

namespace corvane::platform {

// A new random (version 4) identifier, its bytes from the kernel's secure generator.
Uuid randomUuid();

// Random version 4 identifiers for the model's records.
class RandomIdSource final : public IdSource {
public:
    Uuid next() override { return randomUuid(); }
};

} // namespace corvane::platform
