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
    // Destroy the services (and the work they own) while the receiver still exists.
    shutdown();
    destroy();
    // Work still queued is destroyed now, while whatever it holds (a coroutine's timer on the
    // thread pool, say) still exists; destroying it may post more, which is destroyed at once.
    closed_ = true;
    QCoreApplication::removePostedEvents(receiver_.get(), QEvent::MetaCall);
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
