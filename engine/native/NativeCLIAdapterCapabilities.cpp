// The adapter's accounts, executables, capabilities and usage.
#include "domain/core/Refusal.hpp"
#include "engine/native/NativeCLIAdapter.hpp"
#include "engine/native/NativeCLIAdapterCore.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/ExecutableFingerprintCache.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>
#include <utility>

namespace corvane {
namespace {

// Variables that rule out included usage for Claude Code when they hold a non-empty value; the
// list below does the same for Codex. Each product is checked against its own list only.
constexpr std::array<std::string_view, 7> claudeBillingVariables{
    "ANTHROPIC_API_KEY",       "ANTHROPIC_AUTH_TOKEN",   "ANTHROPIC_BASE_URL",     "CLAUDE_CODE_OAUTH_TOKEN",
    "CLAUDE_CODE_USE_BEDROCK", "CLAUDE_CODE_USE_VERTEX", "CLAUDE_CODE_USE_FOUNDRY"};
constexpr std::array<std::string_view, 3> codexBillingVariables{"OPENAI_API_KEY", "CODEX_API_KEY",
                                                                "OPENAI_BASE_URL"};

bool hasCommandLineSurface(const AccountContext& account) {
    return std::ranges::find(account.surfaces, AgentExecutionSurface::cli) != account.surfaces.end();
}

} // namespace

asio::awaitable<std::vector<AccountContext>> NativeCLIAdapter::accounts() {
    return onStrand([core = core_] { return core->accounts(); });
}

// Filters a single snapshot, so all accounts returned belong to the same routing state. They are
// copies in the snapshot's order, and the list is empty when none qualifies.
asio::awaitable<std::vector<AccountContext>> NativeCLIAdapter::Core::accounts() {
    const RoutingSnapshot snapshot = co_await routing_->snapshot();
    std::vector<AccountContext> served;
    for (const AccountContext& account : snapshot.accounts) {
        if (account.product == product_ && account.enabled && hasCommandLineSurface(account))
            served.push_back(account);
    }
    co_return served;
}

std::string NativeCLIAdapter::executablePath(const AccountContext& account) const {
    return core_->executablePath(account);
}

std::string NativeCLIAdapter::executableFingerprint(const AccountContext& account) const {
    return core_->executableFingerprint(account);
}

bool NativeCLIAdapter::excludesAlternateBilling() const {
    return core_->excludesAlternateBilling();
}

// Codex's path is resolved anew on each call, so two calls may give different paths if the setup
// changes between them. Code that needs a path and its matching fingerprint takes both from
// launchExecutable().
std::string NativeCLIAdapter::Core::executablePath(const AccountContext& account) const {
    if (product_ == AgentProduct::claudeCode)
        return account.executable;
    return CodexConnectionSetup::current().executable(account.launchExecutable());
}

std::string NativeCLIAdapter::Core::executableFingerprint(const AccountContext& account) const {
    return launchExecutable(account).second;
}

std::pair<std::string, std::string>
NativeCLIAdapter::Core::launchExecutable(const AccountContext& account) const {
    // Codex's fingerprint is taken of the executable its selection resolved to, not resolved again.
    std::string path = executablePath(account);
    // Must be computed before the return below moves path away. Both branches go through the
    // shared cache, but Codex has its own lookup because its build is more than the one file at
    // the path.
    std::string fingerprint = product_ == AgentProduct::claudeCode
                                  ? qualification_.fingerprints->file(path)
                                  : qualification_.fingerprints->codexExecutable(path);
    return {std::move(path), std::move(fingerprint)};
}

// A variable that is present but empty counts as unset. For Codex, an empty OPENAI_API_KEY still
// gives true, any text in it gives false, and ANTHROPIC_API_KEY is not looked at.
bool NativeCLIAdapter::Core::excludesAlternateBilling() const {
    const std::span<const std::string_view> variables =
        product_ == AgentProduct::claudeCode ? std::span<const std::string_view>(claudeBillingVariables)
                                             : std::span<const std::string_view>(codexBillingVariables);
    return std::ranges::none_of(variables, [this](std::string_view name) {
        const auto found = environment_.find(std::string(name));
        return found != environment_.end() && !found->second.empty();
    });
}

// Builds the answer from the defaults upwards: whatever is not set here keeps its default value. A
// disabled account, or one without the command-line surface, returns early, before any executable
// is read.
NativeAgentCapabilities NativeCLIAdapter::Core::capabilitiesNow(const AccountContext& account) const {
    NativeAgentCapabilities capabilities;
    if (!account.enabled || !hasCommandLineSurface(account)) {
        capabilities.delivery.reason = "Managed CLI surface is disabled for this account";
        return capabilities;
    }
    capabilities.discovery = {true, "Owned native CLI reservations"};
    // Says only that a reader is configured. The reader is not called here, so an available usage
    // capability promises nothing about the allowance left.
    capabilities.usage =
        checks_.usage ? AgentCapability{true, "Qualified account reader; fresh evidence required per turn"}
                      : AgentCapability{false, "Native subscription usage source is unqualified"};
    // Stays empty when the lookup throws, so a missing executable lowers the capabilities instead
    // of failing the call.
    std::optional<std::string> fingerprint;
    try {
        fingerprint = executableFingerprint(account);
    } catch (const std::exception&) {
        // An executable that cannot be found or read is not qualified; the reason stays the default.
    }
    // The first test keeps a failed read from ever counting as a match, whatever the account has
    // recorded. Delivery and completion are granted together, and a changed executable loses both
    // until its new fingerprint is recorded on the account.
    if (fingerprint && account.cliTransportFingerprint == fingerprint) {
        capabilities.delivery = {true, "Owned CLI delivery qualified for this executable"};
        capabilities.completion = {true, "Native terminal stream and process identity qualified"};
    }
    return capabilities;
}

asio::awaitable<NativeAgentCapabilities> NativeCLIAdapter::capabilities(AccountContext account) {
    return core_->capabilities(std::move(account));
}

// The closure owns the account and a strong reference to the core, so neither the caller's
// argument nor the adapter has to outlive the blocking read.
asio::awaitable<NativeAgentCapabilities> NativeCLIAdapter::Core::capabilities(AccountContext account) {
    // Off the strand: only what never changes after construction is read, and the executable too.
    return onExecutor(
        [core = shared_from_this(), account = std::move(account)] { return core->capabilitiesNow(account); });
}

asio::awaitable<WorkAllowance> NativeCLIAdapter::refreshUsage(AccountContext account) {
    // The lambda is mutable so that the captured account can be moved on into the core's operation
    // instead of being copied.
    return onStrand([core = core_, account = std::move(account)]() mutable {
        return core->refreshUsage(std::move(account));
    });
}

// The two refusals that need no outside answer come first, so the reader is not asked when its
// result could not be used.
asio::awaitable<WorkAllowance> NativeCLIAdapter::Core::refreshUsage(AccountContext account) {
    if (!checks_.usage)
        throw Refusal::unavailable(std::string(label(product_)) +
                                   " included-usage reader needs native qualification");
    if (!excludesAlternateBilling())
        throw Refusal::unavailable("Alternate API billing is not eligible");
    // A strong reference of its own keeps the reader alive until its answer has arrived.
    const std::shared_ptr<NativeUsageReader> reader = checks_.usage;
    WorkAllowance allowance = co_await reader->includedUsage(account);
    // An allowance that names no account is refused like one of another account; the presence test
    // must come first because the comparison dereferences the id. For an account whose native id
    // is A, an answer for B or for none throws, and only one for A is returned.
    if (!allowance.accountID || *allowance.accountID != account.nativeAccountID)
        throw Refusal::unavailable("Native CLI account changed");
    co_return allowance;
}

} // namespace corvane
