#pragma once

#include "domain/cursor/CursorAccount.hpp"
#include "engine/cursor/CursorCLITool.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <memory>

namespace corvane {

// The account read in flight, which every caller that needs the account meanwhile shares. Used
// only on the backend's strand: the read itself runs where the agent tool takes it, and each
// waiter resumes on the strand with the same result.
class CursorSharedAccountRead {
public:
    CursorSharedAccountRead(boost::asio::any_io_executor strand, std::shared_ptr<CursorCLITool> tool);
    CursorSharedAccountRead(const CursorSharedAccountRead&) = delete;
    CursorSharedAccountRead& operator=(const CursorSharedAccountRead&) = delete;

    // Joins the read in flight, or starts one; throws the tool's error. A finished read is
    // forgotten by the first waiter that resumes, so the next call reads again.
    boost::asio::awaitable<CursorAccount> read();
    // Forgets the read in flight: the next call starts another.
    void forget();
    // Cancels the read in flight; its waiters see the cancellation.
    void cancel();

private:
    struct Read;

    boost::asio::any_io_executor strand_;
    std::shared_ptr<CursorCLITool> tool_;
    std::shared_ptr<Read> current_;
};

} // namespace corvane
