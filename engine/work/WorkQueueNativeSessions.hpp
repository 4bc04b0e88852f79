#pragma once

#include "domain/work/CodexWorkState.hpp"

#include <boost/asio/awaitable.hpp>
#include <string>

namespace corvane {

// What the work queue asks of the registry of native command-line sessions: the work state of
// one session, named by its native session key. The registry's own refusals ("Native
// account/adapter is unavailable", an adapter's error) pass through the queue unchanged.
class WorkQueueNativeSessions {
public:
    virtual ~WorkQueueNativeSessions() = default;

    virtual boost::asio::awaitable<CodexWorkState> observe(std::string key) = 0;
};

} // namespace corvane
