#pragma once

#include "domain/hook/HookRequest.hpp"
#include "engine/cursor/CursorHookCaller.hpp"
#include "platform/async/WaitQueue.hpp"

#include <boost/asio/awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class CursorHookIntake;
struct CursorBackendState;

// Cursor's hooks recorded in batches with one save of the registry each. A hook that finds no
// batch waiting starts one, recorded once every call already queued on the strand has run; the
// hooks that arrive meanwhile join it. The batch then records its hooks in the order they arrived and
// saves the registry once, without giving up the strand in between, so no other operation ever
// sees a change that is not saved. A burst of hooks thus costs one write of the registry per
// batch instead of one per hook.
//
// On the backend's strand only.
class CursorHookBatch {
public:
    CursorHookBatch(CursorBackendState& state, CursorHookIntake& intake);

    // True when the hook was accepted and its batch saved; an error of the intake is thrown to
    // its own caller alone.
    boost::asio::awaitable<bool> record(HookRequest request, CursorHookCaller caller);

private:
    struct Entry {
        HookRequest request;
        CursorHookCaller caller;
        std::optional<bool> recorded{};
        std::exception_ptr error{};
    };

    void recordWaiting();

    CursorBackendState& state_;
    CursorHookIntake& intake_;
    std::vector<std::shared_ptr<Entry>> waiting_;
    WaitQueue saved_; // the hooks whose batch is not recorded yet
};

} // namespace corvane
