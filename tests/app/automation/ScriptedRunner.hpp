#pragma once

#include "platform/scripting/ScriptRunner.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::testing {

// A script runner whose n-th script (counting from 0) ends when the test releases n with its
// outcome. Like a hung scripting host, a script ignores being stopped.
class ScriptedRunner final : public platform::ScriptRunner {
public:
    boost::asio::awaitable<platform::ScriptOutcome> run(std::string source) override {
        int index = 0;
        {
            const std::lock_guard lock(mutex_);
            index = static_cast<int>(sources_.size());
            sources_.push_back(std::move(source));
        }
        co_return co_await outcomes.wait(index);
    }

    std::vector<std::string> sources() const {
        const std::lock_guard lock(mutex_);
        return sources_;
    }

    ParkedWaits<int, platform::ScriptOutcome> outcomes;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> sources_;
};

// Deadlines that pass when the test says: the n-th wait (counting from 0) ends on release(n, true).
// Like a timer, a wait that is cancelled ends at once with operation_aborted.
class ScriptedDeadlines {
public:
    std::function<boost::asio::awaitable<void>(std::chrono::seconds)> sleep() {
        return [this](std::chrono::seconds delay) -> boost::asio::awaitable<void> {
            int index = 0;
            {
                const std::lock_guard lock(mutex_);
                index = static_cast<int>(asked_.size());
                asked_.push_back(delay);
            }
            if (!co_await passed.wait(index, false)) {
                const std::lock_guard lock(mutex_);
                ++stopped_;
                throw boost::system::system_error(boost::asio::error::operation_aborted);
            }
        };
    }

    // How many waits were cancelled before they passed.
    int stopped() const {
        const std::lock_guard lock(mutex_);
        return stopped_;
    }

    std::vector<std::chrono::seconds> asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }

    ParkedWaits<int, bool> passed;

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::seconds> asked_;
    int stopped_ = 0;
};

} // namespace corvane::testing
