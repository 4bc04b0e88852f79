/*
 * Checks two lookups: from a process id to the name of its controlling terminal, and from a device
 * number to the name of a character device. The first needs a process whose terminal is known, so
 * a helper forks a child into a new session, gives it a fresh pseudo-terminal or none, and waits
 * on a pipe until that is done. Names are expected without "/dev/", and std::nullopt where nothing
 * matches.
 */
#include "platform/process/TerminalName.hpp"

#include <array>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::platform::terminalNameTests {
namespace {

// A child in a session of its own, with the given terminal (if any) as its controlling
// terminal; killed and reaped when the object goes away.
class SessionLeader {
public:
    explicit SessionLeader(const char* terminal) {
        int ready[2];
        if (::pipe(ready) != 0)
            throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls in the child of a threaded process.
            ::setsid();
            if (terminal != nullptr) {
                // Only a session leader without a terminal can take one, so setsid has to come
                // first.
                const int descriptor = ::open(terminal, O_RDWR);
                if (descriptor < 0 || ::ioctl(descriptor, TIOCSCTTY, 0) != 0)
                    ::_exit(1);
            }
            const char byte = 1;
            (void)::write(ready[1], &byte, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        // Blocks until the child has its terminal. If the child exits early, the read meets end of
        // file instead, which works only because the parent closed its own write end first.
        char byte = 0;
        (void)::read(ready[0], &byte, 1);
        ::close(ready[0]);
    }
    ~SessionLeader() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    SessionLeader(const SessionLeader&) = delete;
    SessionLeader& operator=(const SessionLeader&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

TEST(TerminalName, IsTheControllingTerminalsNameBelowDev) {
    // O_NOCTTY keeps the new terminal from becoming the test process's own.
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(::grantpt(controller), 0);
    ASSERT_EQ(::unlockpt(controller), 0);
    std::array<char, 128> terminal{};
    ASSERT_EQ(::ptsname_r(controller, terminal.data(), terminal.size()), 0);
    // For example, "/dev/pts/3" becomes "pts/3".
    const std::string expected = std::string(terminal.data()).substr(std::string("/dev/").size());
    {
        const SessionLeader withTerminal(terminal.data());
        EXPECT_EQ(controllingTerminalName(withTerminal.pid()), expected);
        const SessionLeader withoutTerminal(nullptr);
        EXPECT_EQ(controllingTerminalName(withoutTerminal.pid()), std::nullopt);
    }
    ::close(controller);
}

TEST(TerminalName, CharacterDevicesAreFoundByTheirNumber) {
    struct stat status {};
    ASSERT_EQ(::stat("/dev/null", &status), 0);
    EXPECT_EQ(characterDeviceName(status.st_rdev), "null");
    EXPECT_EQ(characterDeviceName(::makedev(4095, 1048575)), std::nullopt);
}

} // namespace
} // namespace corvane::platform::terminalNameTests
