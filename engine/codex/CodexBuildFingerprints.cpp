#include "engine/codex/CodexBuildFingerprints.hpp"

#include "domain/core/PlatformWording.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"
#include "platform/async/RunBlocking.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <utility>
#include <variant>

namespace corvane {
namespace {

// The account's path for the executable check, or, for an account kept from before launch paths
// were, the configured executable when that leads to the account's canonical one. Blocking.
std::string checkedPath(const CodexConnectionSetup& setup, const AccountContext& account,
                        const std::string& configured) {
    const std::string& own = account.launchExecutable();
    if (account.launchPath || std::holds_alternative<std::string>(setup.resolve(own)))
        return own;
    const auto found = setup.resolve(configured);
    if (const auto* path = std::get_if<std::string>(&found); path && platform::canonicalPath(*path) == own)
        return *path;
    return own;
}

} // namespace

CodexBuildFingerprints::CodexBuildFingerprints(std::shared_ptr<ExecutableFingerprintCache> cache,
                                               boost::asio::any_io_executor blocking)
    : cache_(cache ? std::move(cache) : std::make_shared<ExecutableFingerprintCache>())
    , blocking_(std::move(blocking)) {}

boost::asio::awaitable<std::string>
CodexBuildFingerprints::fingerprint(AccountContext account, ContinuationConfiguration configuration) const {
    auto compute = [cache = cache_, account = std::move(account),
                    configured = std::move(configuration.executable)] {
        // One setup for the whole look: the path is chosen and fingerprinted in the same one.
        const CodexConnectionSetup setup = CodexConnectionSetup::current();
        return cache->codex(checkedPath(setup, account, configured), setup);
    };
    co_return co_await runBlocking(blocking_, std::move(compute));
}

boost::asio::awaitable<AgentCapability>
CodexBuildFingerprints::deliveryCapability(std::optional<AccountContext> account,
                                           ContinuationConfiguration configuration) const {
    if (!account || account->product != AgentProduct::codex)
        co_return AgentCapability{
            false, std::string(platformText("Verify this Codex Desktop connection before starting work"))};
    const std::string build = co_await fingerprint(*account, std::move(configuration));
    if (account->transportFingerprint == build)
        co_return AgentCapability{true, std::string(platformText("Native Codex Desktop delivery qualified"))};
    co_return AgentCapability{false,
                              std::string(platformText("Verify the updated Codex Desktop connection"))};
}

} // namespace corvane
