#pragma once

#include "domain/agent/CodexThreadState.hpp"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

// The result of one scan of the conversations of a Codex home. It has no JSON form.
struct ContinuationScan {
    std::vector<CodexThreadState> threads;
    std::string connection;             // how the scan reached the conversations
    std::optional<std::string> issue{}; // a problem of the scan as a whole
};

} // namespace corvane
