#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/work/ContinuationConfiguration.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// The Codex profile a configuration selects, as the work queue checks and budgets its chats
// against it: the executable the profile runs and the allowance of its account.
class CodexWorkProfile {
public:
    virtual ~CodexWorkProfile() = default;

    // The Codex executable the configuration selects. Answers at once, on any executor.
    virtual std::string executable(const ContinuationConfiguration& configuration) const = 0;
    // The queue-wide allowance reading of the profile's account.
    virtual boost::asio::awaitable<WorkAllowance> allowance(ContinuationConfiguration configuration) = 0;

protected:
    CodexWorkProfile() = default;
    CodexWorkProfile(const CodexWorkProfile&) = default;
    CodexWorkProfile& operator=(const CodexWorkProfile&) = default;
};

} // namespace corvane
