#include "app/qt/QtExecutor.hpp"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace corvane::ui {

// The object in whose thread posted work runs; queued calls to it are dropped once it is gone.
struct QtEventLoopContext::Receiver : QObject {};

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
    destroy();
}

bool QtEventLoopContext::runningInThisThread() const noexcept {
    return QThread::currentThread() == receiver_->thread();
}

void QtEventLoopContext::post(MainThreadTask task) {
    if (closed_)
        return; // the task goes with this call
    // Qt copies the functor it queues; the task itself is move-only, so it travels in a shared
    // holder.
    auto holder = std::make_shared<MainThreadTask>(std::move(task));
    QMetaObject::invokeMethod(
        receiver_.get(), [holder] { (*holder)(); }, Qt::QueuedConnection);
}

} // namespace corvane::ui
