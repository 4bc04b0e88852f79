#include "app/qt/QtExecutor.hpp"

#include "platform/async/HandOffQueue.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <deque>

namespace corvane::ui {

// The object in whose thread posted work runs; queued calls to it are dropped once it is gone.
//
// Posted work waits in one queue, and one queued call to the event loop runs all the work waiting
// when it runs: work posted while a call is already queued rides with it. A burst of completions
// from other threads (the results of one beat of the engines, say) thus costs the event loop one
// event and one wake-up, not one each, and the work still runs in the order it was posted.
struct QtEventLoopContext::Receiver : QObject {
    platform::HandOffQueue<MainThreadTask> waiting;

    // Runs the work waiting now, in order; work posted meanwhile queues a call of its own.
    void runWaiting() {
        for (MainThreadTask& task : waiting.take())
            task();
    }
};

QtEventLoopContext::QtEventLoopContext()
    : receiver_(std::make_unique<Receiver>()) {}

QtEventLoopContext::~QtEventLoopContext() {
    // Work posted from here on is destroyed at once, with the call that posts it.
    closed_ = true;
    // The services first drop the operations they own; the work still queued is destroyed next,
    // while the services it may hold objects of (a coroutine's timer on this thread, say) still
    // exist; destroying it may post more, which goes at once. Only then are the services deleted.
    shutdown();
    QCoreApplication::removePostedEvents(receiver_.get(), QEvent::MetaCall);
    for (std::deque<MainThreadTask> left = receiver_->waiting.take(); !left.empty();
         left = receiver_->waiting.take()) {
        left.clear();
    }
    destroy();
}

bool QtEventLoopContext::runningInThisThread() const noexcept {
    return QThread::currentThread() == receiver_->thread();
}

void QtEventLoopContext::post(MainThreadTask task) {
    if (closed_)
        return; // the task goes with this call
    if (!receiver_->waiting.add(std::move(task)))
        return; // it runs with the call already queued
    Receiver* receiver = receiver_.get();
    QMetaObject::invokeMethod(
        receiver, [receiver] { receiver->runWaiting(); }, Qt::QueuedConnection);
}

} // namespace corvane::ui
