#include "app/runtime/PeriodicLoop.hpp"

#include "app/automation/CursorDesktopPlatform.hpp"
#include "domain/core/Clock.hpp"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace corvane {

namespace asio = boost::asio;

namespace {

// The clock's continuous reading, which counts on while the machine sleeps.
class ContinuousLoopClock final : public LoopClock {
public:
    explicit ContinuousLoopClock(std::shared_ptr<const Clock> clock)
        : clock_(std::move(clock))
        , wait_(continuousSleep(*clock_)) {}

    double now() const override { return clock_->continuous(); }
    asio::awaitable<void> sleep(double seconds) override { return wait_(seconds); }

private:
    // The wait reads the clock by reference: this keeps it alive.
    std::shared_ptr<const Clock> clock_;
    std::function<asio::awaitable<void>(double)> wait_;
};

} // namespace

struct PeriodicLoop::Member {
    Work work;
    CancellableTask run;
    // When the last run outside the beats ended, on the loop's clock; none when the last run
    // was a beat's.
    std::optional<double> endedOffBeat;
    bool offBeat = false;
};

PeriodicLoop::Membership& PeriodicLoop::Membership::operator=(Membership&& other) noexcept {
    if (this != &other) {
        drop();
        loop_ = std::move(other.loop_);
        member_ = std::move(other.member_);
    }
    return *this;
}

PeriodicLoop::Membership::~Membership() {
    drop();
}

CancellableTask PeriodicLoop::Membership::drop() {
    const std::shared_ptr<Member> member = std::exchange(member_, nullptr);
    if (!member)
        return {};
    if (const std::shared_ptr<PeriodicLoop> loop = loop_.lock())
        loop->remove(member);
    member->run.cancel();
    return member->run;
}

asio::awaitable<void> PeriodicLoop::Membership::leave() {
    const CancellableTask run = drop();
    co_await run.join();
}

std::shared_ptr<PeriodicLoop> PeriodicLoop::create(asio::any_io_executor executor, double periodSeconds,
                                                   std::shared_ptr<LoopClock> clock) {
    return std::make_shared<PeriodicLoop>(Token{}, std::move(executor), periodSeconds, std::move(clock));
}

std::shared_ptr<PeriodicLoop> PeriodicLoop::continuous(asio::any_io_executor executor, double periodSeconds,
                                                       std::shared_ptr<const Clock> clock) {
    return create(std::move(executor), periodSeconds,
                  std::make_shared<ContinuousLoopClock>(std::move(clock)));
}

PeriodicLoop::PeriodicLoop(Token, asio::any_io_executor executor, double periodSeconds,
                           std::shared_ptr<LoopClock> clock)
    : executor_(std::move(executor))
    , periodSeconds_(periodSeconds)
    , clock_(std::move(clock)) {}

PeriodicLoop::~PeriodicLoop() {
    timer_.cancel();
}

PeriodicLoop::Membership PeriodicLoop::join(Work work, bool runNow) {
    auto member = std::make_shared<Member>();
    member->work = std::move(work);
    members_.push_back(member);
    if (runNow) {
        member->offBeat = true;
        member->run = startRun(member);
    }
    if (!timer_ || timer_.finished())
        timer_ = CancellableTask::spawn(executor_, runTimer(weak_from_this(), clock_, periodSeconds_));
    return Membership(weak_from_this(), std::move(member));
}

void PeriodicLoop::remove(const std::shared_ptr<Member>& member) {
    std::erase(members_, member);
    // Nothing left to run: the timer stops until the next member joins.
    if (members_.empty())
        std::exchange(timer_, CancellableTask()).cancel();
}

asio::awaitable<void> PeriodicLoop::runTimer(std::weak_ptr<PeriodicLoop> loop,
                                             std::shared_ptr<LoopClock> clock, double seconds) {
    // The cancellation ends the sleep; a beat under way is finished, and then the loop ends.
    co_await asio::this_coro::throw_if_cancelled(false);
    for (;;) {
        try {
            co_await clock->sleep(seconds);
        } catch (const std::exception&) {
            // Cancelled: the check below ends the loop.
        }
        if (co_await taskCancelled())
            co_return;
        const std::shared_ptr<PeriodicLoop> self = loop.lock();
        if (!self)
            co_return;
        co_await self->beat();
    }
}

asio::awaitable<void> PeriodicLoop::beat() {
    // The members of this beat; joins and leaves meanwhile change the next one.
    const std::vector<std::shared_ptr<Member>> members = members_;
    std::vector<CancellableTask> started;
    for (const std::shared_ptr<Member>& member : members) {
        if (!member->run.finished())
            continue;
        // A run outside the beats that ended less than a period ago counts as this beat's.
        if (member->endedOffBeat && clock_->now() - *member->endedOffBeat < periodSeconds_) {
            member->endedOffBeat.reset();
            continue;
        }
        member->endedOffBeat.reset();
        member->run = startRun(member);
        started.push_back(member->run);
    }
    for (const CancellableTask& run : started)
        co_await run.join();
}

CancellableTask PeriodicLoop::startRun(const std::shared_ptr<Member>& member) {
    return CancellableTask::spawn(executor_, runMember(member, clock_));
}

asio::awaitable<void> PeriodicLoop::runMember(std::shared_ptr<Member> member,
                                              std::shared_ptr<const LoopClock> clock) {
    // The member keeps the work's callable alive while its coroutine runs.
    try {
        co_await member->work();
    } catch (const std::exception&) {
        // A work reports its own failures; a cancelled run ends here.
    }
    if (std::exchange(member->offBeat, false))
        member->endedOffBeat = clock->now();
}

} // namespace corvane
