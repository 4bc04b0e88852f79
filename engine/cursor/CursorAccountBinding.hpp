#pragma once

#include "domain/routing/AccountContext.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorSharedAccountRead.hpp"
#include "engine/cursor/CursorSnapshotRefresh.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// The Cursor backend's account context and binding: keeping the selected Cursor account fresh,
// offering the verified Enterprise account to account routing, and binding it as the authorised
// account.
class CursorAccountBinding {
public:
    CursorAccountBinding(CursorBackendState& state, CursorSharedAccountRead& accountRead,
                         CursorSnapshotRefresh& refresh);

    // Reads the account again unless the last reading is at most 20 s old; a failed read keeps the
    // old account. Shares the read in flight with the refresh.
    boost::asio::awaitable<void> ensureFresh();
    // The verified Enterprise account as a routing account (reading at most 60 s old), or nothing.
    std::optional<AccountContext> context() const;
    // The same account narrowed to the selected, freshly verified and preflighted desktop chat.
    std::optional<AccountContext> desktopContext() const;
    // Makes the freshly read Enterprise account the authorised one. Binding another account clears
    // every recorded proof, the usage qualification, the leases and the admitted allowances; a
    // failed save changes nothing and is thrown.
    boost::asio::awaitable<void> bind(std::string accountID);

private:
    void adopt(const std::string& accountID);

    CursorBackendState& state_;
    CursorSharedAccountRead& accountRead_;
    CursorSnapshotRefresh& refresh_;
};

} // namespace corvane
