#pragma once

#include "domain/core/Date.hpp"
#include "domain/cursor/CursorDispatchIntent.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/cursor/CursorBackendState.hpp"
#include "engine/cursor/CursorReadiness.hpp"
#include "engine/cursor/CursorSnapshotRefresh.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

namespace corvane {

// The Cursor backend's dispatch: one turn sent to one Cursor chat through the desktop app, a
// managed command-line run or the chat's original terminal, always recorded as a durable intent
// first.
class CursorDispatch {
public:
    CursorDispatch(CursorBackendState& state, CursorSnapshotRefresh& refresh,
                   const CursorReadiness& readiness);

    // Sends the turn. The intent is saved before any route is tried and is never sent twice.
    // Refusals are CodexQueueError; errors of the routes and of the registry pass through.
    boost::asio::awaitable<void> send(const CursorTargetReference& chat, const std::string& message,
                                      const ContinuationConfiguration& configuration);

private:
    boost::asio::awaitable<void> deliverToDesktop(const CursorDispatchIntent& intent, const std::string& wire,
                                                  std::optional<Date> admissionDeadline,
                                                  const CursorAccount& account);

    CursorBackendState& state_;
    CursorSnapshotRefresh& refresh_;
    const CursorReadiness& readiness_;
};

} // namespace corvane
