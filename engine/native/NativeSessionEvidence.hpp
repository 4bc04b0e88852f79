#pragma once

#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeSessionRecord.hpp"

#include <boost/asio/awaitable.hpp>

namespace corvane {

// What a product's own records tell a command-line adapter about a session that its run files
// cannot: whether anyone else may write to the session's conversation, and whether a run stopped
// where the product keeps its conversations. A supplier without evidence for a question answers
// false. The calls run on the adapter's strand and leave it only at their own awaits.
class NativeSessionEvidence {
public:
    virtual ~NativeSessionEvidence() = default;

    // True when qualified evidence shows that no interactive writer owns the session's chat.
    virtual boost::asio::awaitable<bool> noInteractiveWriter(NativeSessionRecord session) = 0;
    // True when the session's run has stopped at its source.
    virtual boost::asio::awaitable<bool> stoppedAtSource(NativeSessionRecord session,
                                                         NativeRunRecord run) = 0;
};

} // namespace corvane
