#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/codex/CodexExecutionBackend.hpp"
#include "engine/routing/DefaultContextAdmission.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

// The account an automatic message to a Codex conversation goes out on, decided over the Codex
// backend's profiles and builds: the allowance the chat's profile reads now, for a scoped
// conversation its account's build qualified for desktop delivery, and the account's delivery
// capability, then the default context registered and admitted (DefaultContextAdmission).
//
// A value over its parts, held strongly; each operation runs on a copy of it, so the value may go
// while one runs.
class CodexAdmission {
public:
    CodexAdmission(std::shared_ptr<CodexExecutionBackend> codex, DefaultContextAdmission binding,
                   std::shared_ptr<const Clock> clock);

    static constexpr std::string_view unknownContext = "Unknown account context";
    static constexpr std::string_view unqualifiedContext = "Qualify native delivery for this account context";

    // Admits the message to the target's conversation as last read: the allowance of the
    // configuration's profile (of the identity's profile, when the chat has one); for a scoped
    // conversation, its account (read from one routing snapshot) must run the build it was
    // qualified for, or the message be the chat's pending qualification message; then bind().
    // Gives the admitted context's id. The executables it looks at are resolved within the
    // program that the dispatch began with, when there is one (CodexExecutionBackend::program).
    boost::asio::awaitable<Uuid> admit(CodexConversation thread, WorkTarget target, std::string message,
                                       ContinuationConfiguration configuration,
                                       std::optional<CodexProgram> within) const;
    // Binds the message to the target's account with the fresh allowance: the identity's account
    // must be the allowance's; the account the routing engine knows for the target gives the
    // delivery capability of its build, and a target without an identity registers the
    // configured executable. Gives the admitted context's id.
    boost::asio::awaitable<Uuid> bind(WorkTarget target, WorkAllowance allowance,
                                      std::optional<CodexProgram> within = std::nullopt) const;

private:
    static boost::asio::awaitable<Uuid> admitting(CodexAdmission self, CodexConversation thread,
                                                  WorkTarget target, std::string message,
                                                  ContinuationConfiguration configuration,
                                                  std::optional<CodexProgram> within);
    static boost::asio::awaitable<Uuid> binding(CodexAdmission self, WorkTarget target,
                                                WorkAllowance allowance, std::optional<CodexProgram> within);

    std::shared_ptr<CodexExecutionBackend> codex_;
    DefaultContextAdmission binding_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvane
