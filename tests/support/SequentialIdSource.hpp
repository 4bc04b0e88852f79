#pragma once

#include "domain/core/IdSource.hpp"
#include "domain/core/Uuid.hpp"

#include <atomic>
#include <optional>

namespace corvane::testing {

// A fixed identifier whose last digits are `n` in decimal: numberedUuid(7) is
// 00000000-0000-4000-8000-000000000007.
Uuid numberedUuid(unsigned n);
// The `n` of an identifier numberedUuid made; nothing for any other identifier.
std::optional<unsigned> uuidNumber(const Uuid& id);

// Where the ids that engines draw in tests begin: above every number the tests give the records
// they plant, so that a drawn id never names a planted record.
inline constexpr unsigned firstDrawnId = 1'000'000;

// Gives numberedUuid(first), numberedUuid(first + 1) and so on, so that tests can state the ids
// of the records they expect. Safe to use from several threads, as engines on a pool do.
class SequentialIdSource final : public IdSource {
public:
    explicit SequentialIdSource(unsigned first = 1)
        : next_(first) {}

    Uuid next() override { return numberedUuid(next_++); }

private:
    std::atomic<unsigned> next_;
};

} // namespace corvane::testing
