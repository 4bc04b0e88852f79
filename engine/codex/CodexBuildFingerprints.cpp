/*
 * Finds out which build of codex an account would run now and whether it is the one its delivery
 * was qualified for. deliveryCapability() builds on fingerprint(), which settles a program first,
 * then picks the path and fingerprints it in one job on the blocking executor. fingerprint() uses
 * the object's members after it has suspended, so the object must outlive the call; the backend
 * keeps its core alive for that.
 */
#include "engine/codex/CodexBuildFingerprints.hpp"

#include "domain/core/PlatformWording.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>
#include <variant>

namespace corvane {
namespace {

// The executable whose build the account runs, resolved within the program: the account's own
// selection, or, for an account kept from before launch paths were, the configured executable
// when that leads to the account's canonical one. Throws the own selection's
// CodexConnectionIssue when neither does. Blocking.
std::string checkedExecutable(const CodexProgram& program, const AccountContext& account,
                              const std::string& configured) {
    const std::string& own = account.launchExecutable();
    auto found = program.resolve(own);
    // Only an account without a launch path may fall back, and only when its own path is refused;
    // one with a launch path fails with its own issue.
    if (!account.launchPath && std::holds_alternative<CodexConnectionIssue>(found)) {
        const auto alternative = program.resolve(configured);
        // Example: the account holds /lib/codex.js, which is refused, and the configured
        // /bin/codex links to it. The canonical form matches, so /bin/codex is returned, the name
        // that passed the check, and not its target.
        if (const auto* path = std::get_if<std::string>(&alternative);
            path && platform::canonicalPath(*path) == own)
            return *path;
    }
    if (const auto* issue = std::get_if<CodexConnectionIssue>(&found))
        throw *issue;
    return std::get<std::string>(std::move(found));
}

} // namespace

// A null cache is replaced by a new one of this object's own, so fingerprint() can use cache_
// without a test.
CodexBuildFingerprints::CodexBuildFingerprints(std::shared_ptr<ExecutableFingerprintCache> cache,
                                               CodexExecutables executables,
                                               boost::asio::any_io_executor blocking)
    : cache_(cache ? std::move(cache) : std::make_shared<ExecutableFingerprintCache>())
    , executables_(std::move(executables))
    , blocking_(std::move(blocking)) {}

boost::asio::awaitable<std::string>
CodexBuildFingerprints::fingerprint(AccountContext account, ContinuationConfiguration configuration,
                                    std::optional<CodexProgram> within) const {
    // Must come before the lambda below, which moves the account away.
    CodexProgram program = co_await executables_.program(account.launchExecutable(), std::move(within));
    auto compute = [cache = cache_, account = std::move(account),
                    configured = std::move(configuration.executable), program = std::move(program)] {
        return cache->codexExecutable(checkedExecutable(program, account, configured));
    };
    co_return co_await runBlocking(blocking_, std::move(compute));
}

boost::asio::awaitable<AgentCapability>
CodexBuildFingerprints::deliveryCapability(std::optional<AccountContext> account,
                                           ContinuationConfiguration configuration,
                                           std::optional<CodexProgram> within) const {
    if (!account || account->product != AgentProduct::codex)
        co_return AgentCapability{
            false, std::string(platformText("Verify this Codex Desktop connection before starting work"))};
    // The account is copied, because its transport fingerprint is read again after the await.
    const std::string build = co_await fingerprint(*account, std::move(configuration), std::move(within));
    if (account->transportFingerprint == build)
        co_return AgentCapability{true, std::string(platformText("Native Codex Desktop delivery qualified"))};
    co_return AgentCapability{false,
                              std::string(platformText("Verify the updated Codex Desktop connection"))};
}

} // namespace corvane
