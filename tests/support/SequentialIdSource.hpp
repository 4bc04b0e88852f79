#pragma once

#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"

#include <optional>

namespace corvane::testing {

// A fixed identifier whose last digits are `n` in decimal: numberedUuid(7) is
// 00000000-0000-4000-8000-000000000007.
Uuid numberedUuid(unsigned n);
// The `n` of an identifier numberedUuid made; nothing for any other identifier.
std::optional<unsigned> uuidNumber(const Uuid& id);

// Gives numberedUuid(first), numberedUuid(first + 1) and so on, so that tests can state the ids
// of the records they expect.
class SequentialIdSource final : public IdSource {
public:
    explicit SequentialIdSource(unsigned first = 1)
        : next_(first) {}

    Uuid next() override { return numberedUuid(next_++); }

private:
    unsigned next_;
};

} // namespace corvane::testing
