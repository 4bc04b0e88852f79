#pragma once

#include "domain/hook/HookRequest.hpp"
#include "engine/cursor/CursorHookCaller.hpp"
#include "platform/async/WaitQueue.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class CursorHookIntake;
struct CursorBackendState;

// Cursor's hooks recorded in batches with one save of the registry each. A hook that finds no
// batch waiting starts one, recorded once the calls already queued on the strand have run; the
// hooks among them join it. Every other operation of the backend records the waiting batch
// before it starts, so nothing sees the backend without a hook that came before it. A batch
// records its hooks in the order they came and saves the registry once, without giving up the
// strand in between, so no other operation ever sees a change that is not saved. A burst of hooks
// thus costs one write of the registry per batch instead of one per hook.
//
// On the backend's strand only.
class CursorHookBatch {
public:
    CursorHookBatch(CursorBackendState& state, CursorHookIntake& intake);

    // True when the hook was accepted and its batch saved; an error of the intake is thrown to
    // its own caller alone.
    boost::asio::awaitable<bool> record(HookRequest request, CursorHookCaller caller);
    // Adds the hook to the batch and does not wait for it. `owner` is kept alive until a batch
    // this hook starts is recorded.
    void add(HookRequest request, CursorHookCaller caller, const boost::asio::any_io_executor& strand,
             std::shared_ptr<const void> owner);
    // Records the hooks that wait, if any, and wakes their callers.
    void recordWaiting();

private:
    struct Entry {
        HookRequest request;
        CursorHookCaller caller;
        std::optional<bool> recorded{};
        std::exception_ptr error{};
    };

    std::shared_ptr<Entry> push(HookRequest request, CursorHookCaller caller,
                                const boost::asio::any_io_executor& strand,
                                std::shared_ptr<const void> owner);

    CursorBackendState& state_;
    CursorHookIntake& intake_;
    std::vector<std::shared_ptr<Entry>> waiting_;
    WaitQueue batchRecorded_; // the callers whose hooks wait
};

} // namespace corvane
