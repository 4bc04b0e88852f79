#pragma once

#include "domain/agent/AgentCapability.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/codex/CodexExecutables.hpp"
#include "networking/codex/CodexProgram.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class ExecutableFingerprintCache;

// The builds of the codex executables that accounts run, and whether an account's desktop
// delivery was qualified for the build it runs now. Fingerprinting reads the executables' files:
// it runs on the blocking executor.
class CodexBuildFingerprints {
public:
    CodexBuildFingerprints(std::shared_ptr<ExecutableFingerprintCache> cache, CodexExecutables executables,
                           boost::asio::any_io_executor blocking);

    // The fingerprint of the account's executable build (ExecutableFingerprint::codex of the path
    // it runs by), kept while its files keep their identity. An account stored before its launch
    // path was kept holds the canonical path alone, which the executable check may refuse (npm's
    // script is not named "codex"); the configuration's own executable then stands for it when it
    // leads to that very file. Each selection is resolved within the program that the caller's
    // run of steps began with, when there is one (CodexExecutables::program), so that the check
    // fingerprints what the run runs. Throws what ExecutableFingerprint::codex throws.
    boost::asio::awaitable<std::string> fingerprint(AccountContext account,
                                                    ContinuationConfiguration configuration,
                                                    std::optional<CodexProgram> within) const;
    // Whether the account's Codex desktop delivery is qualified for its current executable build:
    // not for no account or one of another product ("Verify this Codex Desktop connection before
    // starting work"), qualified when its transport fingerprint is the build's ("Native Codex
    // Desktop delivery qualified"), otherwise not ("Verify the updated Codex Desktop connection").
    // Throws what fingerprint() throws.
    boost::asio::awaitable<AgentCapability> deliveryCapability(std::optional<AccountContext> account,
                                                               ContinuationConfiguration configuration,
                                                               std::optional<CodexProgram> within) const;

private:
    std::shared_ptr<ExecutableFingerprintCache> cache_;
    CodexExecutables executables_;
    boost::asio::any_io_executor blocking_;
};

} // namespace corvane
