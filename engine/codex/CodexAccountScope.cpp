/*
 * Translates between a scoped conversation and the account profile that serves it. resolve() goes
 * outward: it finds the account a scoped thread names and, through profileOf(), points the
 * caller's configuration at it, giving the native id to ask that profile for. scope() goes back:
 * it takes a state read by that native id and rekeys it to the account. Nothing is kept between
 * calls; scope() and sameHome() look at files and belong on a blocking executor.
 */
#include "engine/codex/CodexAccountScope.hpp"

#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Refusal.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

// What a scoped chat's identity is made with: the account's paths are canonical already, so only
// the chat's workspace is looked at. Blocking.
std::string canonicalUnlessAccountPath(std::string_view path, const AccountContext& account) {
    if (path == account.dataRoot || path == account.executable)
        return std::string(path);
    return platform::canonicalPath(path);
}

// A path's canonical form; any other text as it is. Blocking.
std::string canonicalHome(const std::string& home) {
    return home.starts_with('/') ? platform::canonicalPath(home) : home;
}

} // namespace

ContinuationConfiguration CodexAccountScope::profileOf(ContinuationConfiguration configuration,
                                                       const AccountContext& account) {
    configuration.codexHome = account.dataRoot;
    // The launch path, not the canonical `executable` that scope() writes into an identity; the
    // backend matches accounts to identities by the canonical one.
    configuration.executable = account.launchExecutable();
    return configuration;
}

CodexResolvedConversation CodexAccountScope::resolve(const CodexConversation& thread,
                                                     ContinuationConfiguration configuration,
                                                     const std::vector<AccountContext>& accounts) {
    const ScopedCodexThread* scoped = std::get_if<ScopedCodexThread>(&thread);
    if (!scoped)
        return {std::move(configuration), std::nullopt, std::get<CodexConversationReference>(thread)};
    const auto account = std::ranges::find(accounts, scoped->accountID, &AccountContext::id);
    // The end test comes first because the other two read through the iterator.
    if (account == accounts.end() || account->product != AgentProduct::codex || !account->enabled)
        throw Refusal::unavailable(std::string(contextUnavailable));
    return {profileOf(std::move(configuration), *account), *account,
            CodexConversationReference{scoped->nativeID}};
}

CodexThreadState CodexAccountScope::scope(CodexThreadState state, const AccountContext& account) {
    const std::string readAs = state.id.key(); // the id the account's own Codex knows it by
    state.id = ConversationRef(ScopedCodexThread::make(account.id, CodexConversationReference{readAs}));
    state.accountContextID = account.id;
    // Without a workspace no identity is made, and the state keeps what it came with.
    if (state.workspace)
        state.identity = AgentTargetIdentity::make(
            AgentProvider::codex, AgentExecutionSurface::desktop, account.nativeAccountID, readAs,
            account.owner, *state.workspace, account.dataRoot, account.executable,
            [&account](std::string_view path) { return canonicalUnlessAccountPath(path, account); });
    return state;
}

bool CodexAccountScope::sameHome(const std::string& a, const std::string& b) {
    // Text such as "~/x" has no leading slash, so it matches only the very same text.
    return canonicalHome(a) == canonicalHome(b);
}

} // namespace corvane
