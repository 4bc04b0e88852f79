#pragma once

// A routing engine over a real journal file in a temporary folder, driven on an io_context that
// only the test's thread runs, with a manual clock.

#include "domain/core/Clock.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/json/Codec.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/work/WorkSamples.hpp"
#include "tests/engine/EngineTestSupport.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ManualClock.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>

namespace corvane::testing {

using samples::uuid;

// The journal's owner must own its files, which the tests create.
inline const std::uint32_t journalOwner = ::getuid();

// "invalid: <text>" or "unavailable: <text>" for a Refusal, what() for any other
// error, "" when the operation succeeded.
template <class T>
std::string failureOf(asio::io_context& io, asio::awaitable<T> operation) {
    try {
        run(io, std::move(operation));
        return "";
    } catch (const Refusal& failure) {
        return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
               failure.what();
    } catch (const std::exception& error) {
        return error.what();
    }
}

inline AllowanceCap cap(double percent, std::optional<std::int64_t> minutes = 300) {
    return AllowanceCap{.durationMinutes = minutes, .percent = percent};
}

// The identity of a conversation of `accountID` in the agent's data folder `dataRoot`.
inline AgentTargetIdentity targetIdentity(AgentProvider provider, std::string accountID, std::string dataRoot,
                                          std::string executable) {
    AgentTargetIdentity identity;
    identity.provider = provider;
    identity.accountID = std::move(accountID);
    identity.owner = journalOwner;
    identity.dataRoot = std::move(dataRoot);
    identity.executable = std::move(executable);
    return identity;
}

// An allowance reading of the native account `accountID` with no windows.
inline WorkAllowance reading(Date observedAt, std::optional<std::string> accountID,
                             std::optional<std::string> plan = std::nullopt) {
    WorkAllowance allowance;
    allowance.observedAt = observedAt;
    allowance.accountID = std::move(accountID);
    allowance.accountPlan = std::move(plan);
    return allowance;
}

inline AgentCapability capability(bool qualified, std::string reason = "") {
    return AgentCapability{qualified, std::move(reason)};
}

class RoutingEngineFixture : public ::testing::Test {
public:
    TemporaryDirectory folder;
    const std::string base = platform::canonicalPath(folder.path().string());
    const std::filesystem::path journalPath = folder / "account-routing-v1.json";
    testing::ManualClock clock{Date::fromUnixSeconds(1700000000)};
    // Random, as the program's: the qualification nonces tell upper from lower case in them.
    platform::RandomIdSource idSource;
    asio::io_context io;
    std::shared_ptr<AccountRoutingEngine> engine;

    AccountRoutingEngine& start(std::optional<std::string> cursorAccountID = std::nullopt) {
        engine = std::make_shared<AccountRoutingEngine>(
            io.get_executor(), RoutingJournal(journalPath, journalOwner), std::move(cursorAccountID),
            testing::borrowedFacilities(clock, idSource));
        return *engine;
    }

    // Writes a journal record holding `snapshot`, migrated unless the snapshot says otherwise.
    void plant(RoutingSnapshot snapshot, std::int64_t version = 2, std::uint32_t owner = journalOwner) const {
        if (!snapshot.accountPolicyVersion)
            snapshot.accountPolicyVersion = 1;
        std::ofstream(journalPath) << R"({"version":)" << version << R"(,"owner":)" << owner
                                   << R"(,"snapshot":)" << json::encodeText(snapshot) << "}";
    }

    std::string journalBytes() const {
        std::ifstream file(journalPath);
        std::stringstream content;
        content << file.rdbuf();
        return content.str();
    }

    RoutingSnapshot stored() const { return RoutingJournal(journalPath, journalOwner).load(); }

    RoutingSnapshot snapshot() { return run(io, engine->snapshot()); }
    std::int64_t revision() { return run(io, engine->revision()); }
    template <class T>
    std::string failureOf(asio::awaitable<T> operation) {
        return testing::failureOf(io, std::move(operation));
    }

    // A verified personal Codex context of native account `native` with a data folder of its own
    // for every `n`, and a cap of 80 percent on the five-hour window.
    AccountContext account(unsigned n, std::string native = "acct-1") const {
        AccountContext context{.id = uuid(n),
                               .name = "Account " + std::to_string(n),
                               .product = AgentProduct::codex,
                               .scope = AccountScope::personal,
                               .scopeVerified = true,
                               .nativeAccountID = std::move(native),
                               .billingScope = "acct-1:personal",
                               .dataRoot = base + "/data-" + std::to_string(n),
                               .executable = "/usr/bin/codex",
                               .owner = journalOwner,
                               .surfaces = {AgentExecutionSurface::desktop}};
        context.budget = AccountBudget{true, {cap(80)}};
        return context;
    }

    AccountContext registered(const Uuid& id) {
        for (const AccountContext& context : snapshot().accounts) {
            if (context.id == id)
                return context;
        }
        ADD_FAILURE() << "no account " << id.text();
        return {};
    }
};

} // namespace corvane::testing
