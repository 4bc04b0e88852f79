/*
 * Checks which reservations ResourceBudget admits, refuses and gives back. The fixture's tests
 * drive one io_context on the test's own thread, so a reserve, usage or release has ended before
 * the next begins and the held totals can be stated as exact numbers. Another test sends its
 * requests from a pool of four threads, where which requests win is open but how many win is not.
 * Refusals are compared by their error, which also fixes the order in which the limits are
 * examined.
 */
#include "kit/foundation/ResourceBudget.hpp"
#include "platform/RandomIdSource.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <limits>
#include <stdexcept>

namespace corvane::resourceBudgetTests {
namespace {

using Error = ResourceBudgetError;

// Runs one operation of the budget to its end on the test's thread.
template <class T>
T run(asio::io_context& context, asio::awaitable<T> operation) {
    auto result = asio::co_spawn(context, std::move(operation), asio::use_future);
    // An io_context that has run out of work stays stopped. Without the restart, the second
    // operation of a test would never run and get() would wait for ever.
    context.restart();
    context.run();
    // An exception thrown inside the operation is stored in the future and thrown again here, on
    // the test's thread.
    return result.get();
}

struct BudgetFixture : ::testing::Test {
    asio::io_context context;
    // Ten units in total, four for one scope, and 100 bytes in total. The context is declared
    // first because its executor is needed here.
    ResourceBudget budget{context.get_executor(), 10, 4, 100};

    ResourceReservationResult reserve(const std::string& scope, std::int64_t units, std::int64_t bytes = 0) {
        return run(context, budget.reserve(scope, units, bytes));
    }
    ResourceUsage usage(std::optional<std::string> scope = std::nullopt) {
        return run(context, budget.usage(std::move(scope)));
    }
    void release(const ResourceReservation& reservation) { run(context, budget.release(reservation)); }
};

// The reference points into the result, so callers keep a copy when the result is a temporary. A
// refusal throws and so fails the test.
const ResourceReservation& admitted(const ResourceReservationResult& result) {
    if (const auto* reservation = std::get_if<ResourceReservation>(&result))
        return *reservation;
    throw std::logic_error("the reservation was refused");
}

// Nothing means the request was admitted, so comparing with an expected error also fails on an
// unexpected admission.
std::optional<Error> refusal(const ResourceReservationResult& result) {
    if (const auto* error = std::get_if<Error>(&result))
        return *error;
    return std::nullopt;
}

TEST_F(BudgetFixture, AdmitsUpToEachLimitAndRefusesWithTheFirstLimitPassed) {
    const auto a = admitted(reserve("A", 4));
    EXPECT_EQ(a.scope, "A");
    EXPECT_EQ(a.units, 4);
    EXPECT_EQ(refusal(reserve("A", 1)), Error::scopedUnitsExceeded);
    const auto b = admitted(reserve("B", 4));
    EXPECT_NE(b.id, a.id);
    EXPECT_EQ(refusal(reserve("C", 3)), Error::globalUnitsExceeded); // 8 + 3 > 10
    // The two units would fit exactly (8 + 2 = 10), so only the bytes can be the reason. The same
    // units are admitted next, which shows that a refusal holds nothing back.
    EXPECT_EQ(refusal(reserve("C", 2, 101)), Error::bytesExceeded);
    const auto c = admitted(reserve("C", 2, 100)); // every limit reached exactly
    EXPECT_EQ(usage(), (ResourceUsage{10, 100}));
    EXPECT_EQ(usage("C"), (ResourceUsage{2, 100}));
    EXPECT_EQ(usage("D"), (ResourceUsage{0, 0}));

    // Releasing twice, or a reservation the budget never made, changes nothing more.
    release(a);
    release(a);
    release(ResourceReservation{platform::randomUuid(), "B", 4, 0});
    // A's four units are gone from the ten; all 100 bytes belong to C.
    EXPECT_EQ(usage(), (ResourceUsage{6, 100}));
    // Only the id counts.
    release(ResourceReservation{b.id, "elsewhere", 1, 1});
    release(c);
    EXPECT_EQ(usage(), (ResourceUsage{0, 0}));
}

TEST_F(BudgetFixture, InvalidRequestsAreRefusedBeforeAnyLimitEvenWhenFull) {
    admitted(reserve("A", 4, 50));
    admitted(reserve("B", 4, 50));
    admitted(reserve("C", 2));
    EXPECT_EQ(refusal(reserve("A", 0)), Error::invalidRequest);
    EXPECT_EQ(refusal(reserve("A", -1)), Error::invalidRequest);
    // A is full (4 + 1 > 4) and so is the whole budget (10 + 1 > 10), so this error shows that
    // validity is decided before the limits.
    EXPECT_EQ(refusal(reserve("A", 1, -1)), Error::invalidRequest);
    EXPECT_EQ(refusal(reserve("", 1)), Error::invalidRequest);
    EXPECT_EQ(usage(), (ResourceUsage{10, 100}));
}

TEST_F(BudgetFixture, ARequestTooLargeToAddIsRefusedWithoutWrapping) {
    admitted(reserve("A", 4));
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    // Adding this to the four units already held would overflow a signed 64-bit number. It also
    // passes B's own limit of 4, yet the global limit is the one reported.
    EXPECT_EQ(refusal(reserve("B", largest)), Error::globalUnitsExceeded);
    EXPECT_EQ(refusal(reserve("B", 1, largest)), Error::bytesExceeded);

    // Limits at the largest number: sums stay exact up to them.
    ResourceBudget wide(context.get_executor(), largest, largest, largest);
    admitted(run(context, wide.reserve("A", largest - 1, largest)));
    admitted(run(context, wide.reserve("B", 1, 0)));
    EXPECT_EQ(refusal(run(context, wide.reserve("B", largest, 0))), Error::globalUnitsExceeded);
    // Units and bytes are both used up here; the units are reported first.
    EXPECT_EQ(refusal(run(context, wide.reserve("C", 1, 1))), Error::globalUnitsExceeded);
    EXPECT_EQ(run(context, wide.usage()), (ResourceUsage{largest, largest}));
}

TEST(ResourceBudget, ConcurrentRequestsNeverPassALimitTogether) {
    asio::thread_pool pool(4);
    ResourceBudget budget(pool.get_executor(), 10, 10, 1000);
    std::vector<std::future<ResourceReservationResult>> results;
    // Each scope asks for at most 22 units' worth of requests against a limit of 10, the same as
    // the global one, and ten admissions take only 100 of 1000 bytes. The global units therefore
    // decide the count.
    for (int index = 0; index < 64; ++index)
        results.push_back(asio::co_spawn(pool, budget.reserve("scope" + std::to_string(index % 3), 1, 10),
                                         asio::use_future));
    int admittedCount = 0;
    // Waiting for every result first means the usage asked for below is final.
    for (auto& result : results)
        admittedCount += std::holds_alternative<ResourceReservation>(result.get()) ? 1 : 0;
    EXPECT_EQ(admittedCount, 10);
    EXPECT_EQ(asio::co_spawn(pool, budget.usage(), asio::use_future).get(), (ResourceUsage{10, 100}));
    pool.join();
}

TEST(ResourceBudget, LimitsBelowTheirMinimumAreRefusedAtConstruction) {
    asio::io_context context;
    EXPECT_THROW(ResourceBudget(context.get_executor(), 0, 1, 0), std::invalid_argument);
    EXPECT_THROW(ResourceBudget(context.get_executor(), 1, 0, 0), std::invalid_argument);
    EXPECT_THROW(ResourceBudget(context.get_executor(), 1, 1, -1), std::invalid_argument);
    // The smallest accepted limits: units need at least one, while a byte limit of zero is
    // allowed.
    const ResourceBudget smallest(context.get_executor(), 1, 1, 0);
    EXPECT_EQ(smallest.globalUnitLimit(), 1);
    EXPECT_EQ(smallest.perScopeUnitLimit(), 1);
    EXPECT_EQ(smallest.byteLimit(), 0);
}

} // namespace
} // namespace corvane::resourceBudgetTests
