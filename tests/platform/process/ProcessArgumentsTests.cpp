#include "platform/RandomIdSource.hpp"
#include "platform/process/ProcessArguments.hpp"
#include "tests/support/Patience.hpp"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

namespace corvane::platform::processArgumentsTests {
namespace {

// A child that sleeps until it is killed and reaped.
class SleepingChild {
public:
    explicit SleepingChild(std::vector<std::string> arguments)
        : arguments_(std::move(arguments)) {
        std::vector<char*> argv;
        for (auto& argument : arguments_)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        char* environment[] = {nullptr};
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environment) != 0)
            throw std::runtime_error("cannot start " + arguments_[0]);
    }
    ~SleepingChild() {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_t pid() const { return pid_; }

private:
    std::vector<std::string> arguments_;
    pid_t pid_ = 0;
};

TEST(ProcessArguments, AreReadForTheProcessAndAmongTheUsersProcesses) {
    // The shell stops itself with a built-in, so that it never forks: a fork's child has the same
    // arguments until it starts its program. The script names this run of the test, so that the
    // scan of the user's processes finds this child alone, not one of another run of the tests.
    const std::string loop = "kill -STOP $$ # " + platform::randomUuid().text();
    const std::vector<std::string> arguments{"/bin/sh", "-c", loop, "", "./iterm-auto-approve.sh"};
    SleepingChild child(arguments);
    // The child may still be this program between fork and exec; wait for its new arguments.
    std::optional<std::vector<std::string>> read;
    corvane::testing::eventually([&] {
        read = processArguments(child.pid());
        return read && read->size() > 1 && (*read)[1] == "-c";
    });
    const std::vector<std::string> expected{"/bin/sh", "-c", loop,
                                            "./iterm-auto-approve.sh"}; // empty ones dropped
    EXPECT_EQ(read, expected);
    const auto wanted = currentUserProcessArguments(
        [&](ArgumentViews listed) { return std::ranges::equal(listed, expected); });
    EXPECT_EQ(wanted, std::vector<std::vector<std::string>>{expected});
    EXPECT_TRUE(currentUserProcessArguments([](ArgumentViews) { return false; }).empty());
}

TEST(ProcessArguments, AreNothingForAProcessThatIsGone) {
    pid_t ended = 0;
    {
        SleepingChild child({"/bin/sleep", "30"});
        ended = child.pid();
    }
    EXPECT_EQ(processArguments(ended), std::nullopt);
}

} // namespace
} // namespace corvane::platform::processArgumentsTests
