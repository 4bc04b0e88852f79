#pragma once

#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/routing/DefaultContextAdmission.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

namespace corvane {

class CursorExecutionBackend;

// The account an automatic message to a Cursor chat goes out on, decided over the Cursor
// backend's readiness and allowance readings: the target must be ready for the message, its
// included allowance is read, and the default context registered and admitted
// (DefaultContextAdmission) with the readiness the target has after that reading.
//
// A value over its parts, held strongly; each operation runs on a copy of it, so the value may go
// while one runs.
class CursorAdmission {
public:
    static constexpr std::string_view noIdentity = "The Cursor chat has no verified identity";

    CursorAdmission(std::shared_ptr<CursorExecutionBackend> cursor, DefaultContextAdmission binding);

    // Admits the message to the target's chat, whose identity is Cursor's: refused with the
    // readiness's reason while the target is not ready for it; otherwise its allowance is read
    // (after a forced refresh) and bind() decides. Gives the admitted context's id.
    boost::asio::awaitable<Uuid> admit(WorkTarget target, std::string message,
                                       ContinuationConfiguration configuration) const;
    // Binds the message to the target's account with the fresh allowance: the identity's account
    // must be the allowance's, and the target ready for the message now. Gives the admitted
    // context's id.
    boost::asio::awaitable<Uuid> bind(WorkTarget target, WorkAllowance allowance,
                                      std::optional<std::string> message) const;

private:
    static boost::asio::awaitable<Uuid> admitting(CursorAdmission self, WorkTarget target,
                                                  std::string message,
                                                  ContinuationConfiguration configuration);
    static boost::asio::awaitable<Uuid> binding(CursorAdmission self, WorkTarget target,
                                                WorkAllowance allowance, std::optional<std::string> message);

    std::shared_ptr<CursorExecutionBackend> cursor_;
    DefaultContextAdmission binding_;
};

} // namespace corvane
