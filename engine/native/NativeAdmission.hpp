#pragma once

#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/agent/WorkTarget.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>

namespace corvane {

class AccountRoutingEngine;
class NativeExecutionRegistry;

// The account an automatic message to a native session goes out on: the session's own account,
// as its reference names it, which must still be the routing engine's account of the session's
// native account, product and surface, admitted with the allowance the registry reads for the
// session now.
//
// A value over its parts, held strongly; each operation runs on a copy of it, so the value may go
// while one runs.
class NativeAdmission {
public:
    static constexpr std::string_view bindingChanged = "Native task account binding changed";

    NativeAdmission(std::shared_ptr<NativeExecutionRegistry> registry,
                    std::shared_ptr<AccountRoutingEngine> routing);

    // Admits a message to the session on the target and allowance the registry reads for it
    // now, as bind() does. Gives the session's account id.
    boost::asio::awaitable<Uuid> admit(NativeSessionReference session) const;
    // Admits the message to the session on the target with the fresh allowance: the target's
    // account, the allowance's native account, the target's product and surface must all be
    // those of the session's account (read from one routing snapshot), otherwise Refusal
    // (unavailable) `bindingChanged`. Gives the session's account id.
    boost::asio::awaitable<Uuid> bind(NativeSessionReference session, WorkTarget target,
                                      WorkAllowance allowance) const;

private:
    static boost::asio::awaitable<Uuid> admitting(NativeAdmission self, NativeSessionReference session);
    static boost::asio::awaitable<Uuid> binding(NativeAdmission self, NativeSessionReference session,
                                                WorkTarget target, WorkAllowance allowance);

    std::shared_ptr<NativeExecutionRegistry> registry_;
    std::shared_ptr<AccountRoutingEngine> routing_;
};

} // namespace corvane
