#pragma once

#include "app/runtime/LoopClock.hpp"
#include "platform/async/CancellableTask.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class Clock;

// The periodic works of one period (the runtime's watchdog, the worker's refresh, the Cursor
// refresh) on one timer, so that an idle program wakes once a period for all of them instead of
// once for each. A pass (a beat) starts every member that is not still running, together, and
// ends when they have all ended; the next beat follows one period after that, on the loop's
// clock. A work therefore never overlaps itself and never starts sooner than a period
// after its previous run ended: a member whose run outside the beats (a join that runs at once)
// ended less than a period before a beat sits that beat out.
//
// The timer runs only while the loop has members. Executor-confined: join, leave and the beats
// run on `executor` only. Create it with create().
class PeriodicLoop final : public std::enable_shared_from_this<PeriodicLoop> {
    struct Token {};
    struct Member;

public:
    using Work = std::function<boost::asio::awaitable<void>()>;

    // A work's place in the loop. Dropping it removes the work and cancels its run under way
    // without waiting for it; leave() also waits.
    class Membership {
    public:
        Membership() = default;
        Membership(Membership&& other) noexcept = default;
        Membership& operator=(Membership&& other) noexcept;
        ~Membership();
        Membership(const Membership&) = delete;
        Membership& operator=(const Membership&) = delete;

        explicit operator bool() const { return member_ != nullptr; }
        // Removes the work, cancels its run under way and waits until that run has ended.
        boost::asio::awaitable<void> leave();

    private:
        friend class PeriodicLoop;
        Membership(std::weak_ptr<PeriodicLoop> loop, std::shared_ptr<Member> member)
            : loop_(std::move(loop))
            , member_(std::move(member)) {}
        // Removes the work and cancels its run; the run, for the caller to await.
        CancellableTask drop();

        std::weak_ptr<PeriodicLoop> loop_;
        std::shared_ptr<Member> member_;
    };

    static std::shared_ptr<PeriodicLoop> create(boost::asio::any_io_executor executor, double periodSeconds,
                                                std::shared_ptr<LoopClock> clock);
    // A loop on the clock's continuous reading, which counts on while the machine sleeps.
    static std::shared_ptr<PeriodicLoop> continuous(boost::asio::any_io_executor executor,
                                                    double periodSeconds, std::shared_ptr<const Clock> clock);
    PeriodicLoop(Token, boost::asio::any_io_executor executor, double periodSeconds,
                 std::shared_ptr<LoopClock> clock);
    ~PeriodicLoop();
    PeriodicLoop(const PeriodicLoop&) = delete;
    PeriodicLoop& operator=(const PeriodicLoop&) = delete;

    // Adds the work from the next beat on; with `runNow` it also runs at once. Starts the timer
    // when it is the first member.
    Membership join(Work work, bool runNow = false);

    // One beat; what the timer runs every period, and what tests call in its place.
    boost::asio::awaitable<void> beat();

    double periodSeconds() const { return periodSeconds_; }
    std::size_t memberCount() const { return members_.size(); }
    // Whether the timer runs (it does while there are members).
    bool ticking() const { return static_cast<bool>(timer_); }

private:
    static boost::asio::awaitable<void> runTimer(std::weak_ptr<PeriodicLoop> loop,
                                                 std::shared_ptr<LoopClock> clock, double seconds);
    static boost::asio::awaitable<void> runMember(std::shared_ptr<Member> member,
                                                  std::shared_ptr<const LoopClock> clock);
    CancellableTask startRun(const std::shared_ptr<Member>& member);
    void remove(const std::shared_ptr<Member>& member);

    boost::asio::any_io_executor executor_;
    double periodSeconds_;
    std::shared_ptr<LoopClock> clock_;
    std::vector<std::shared_ptr<Member>> members_;
    CancellableTask timer_;
};

} // namespace corvane
