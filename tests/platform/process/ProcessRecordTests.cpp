/*
 * Checks what is read about processes: the parent, state and program path for an id, and the
 * environment of the test program itself. Most of the expected values come from children the tests
 * fork, whose parent and program file are therefore known. As fork and exec take time, the tests
 * poll until the child's path is the expected one before they go on.
 */
#include "platform/process/ProcessEnvironment.hpp"
#include "platform/process/ProcessExecutable.hpp"
#include "platform/process/ProcessRecord.hpp"
#include "tests/support/Patience.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::platform::processRecordTests {
namespace {

// A child running "sleep"; killed and reaped when the object goes away.
class SleepingChild {
public:
    explicit SleepingChild(const char* program = "/bin/sleep")
        : pid_(::fork()) {
        // If exec fails, _exit ends the child without running the exit handlers or flushing the
        // buffered output it copied from the test program.
        if (pid_ == 0) {
            ::execl(program, "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SleepingChild() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would kill and reap the same id a second time, when it may belong to another process.
    SleepingChild(const SleepingChild&) = delete;
    SleepingChild& operator=(const SleepingChild&) = delete;

    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

TEST(ProcessRecord, NamesTheParentAndTheRunningProgram) {
    const auto own = processRecord(::getpid());
    ASSERT_TRUE(own);
    EXPECT_EQ(own->parent, ::getppid());
    EXPECT_NE(own->state, 'Z');

    const SleepingChild child;
    // The child runs sleep once it has executed it; until then it runs this test program.
    const auto sleep = std::filesystem::canonical("/bin/sleep").string();
    corvane::testing::eventually([&] { return processExecutablePath(child.pid()) == sleep; });
    EXPECT_EQ(processExecutablePath(child.pid()), sleep);
    EXPECT_EQ(processRecord(child.pid())->parent, ::getpid());
}

TEST(ProcessRecord, AProgramFileReplacedWhileItRunsIsFoundAtItsPlace) {
    const corvane::testing::TemporaryDirectory folder;
    const std::filesystem::path program = folder / "my program";
    std::filesystem::copy_file("/bin/sleep", program);
    // Declared after folder, so the child is killed and reaped before the directory object goes
    // away.
    const SleepingChild child(program.c_str());
    corvane::testing::eventually([&] { return processExecutablePath(child.pid()) == program.string(); });
    ASSERT_EQ(processExecutablePath(child.pid()), program.string());
    EXPECT_EQ(programPlace(program.string()), program);

    // An upgrade puts a new file in its place; the kernel names the old one as deleted.
    std::filesystem::copy_file("/bin/sleep", folder / "new");
    // The rename gives the name to the new file, while the child keeps running the old one, which
    // no longer has a name.
    std::filesystem::rename(folder / "new", program);
    const std::string named = processExecutablePath(child.pid()).value_or("");
    EXPECT_EQ(named, program.string() + " (deleted)");
    EXPECT_EQ(programPlace(named), program);

    // A file that is really named so keeps its name.
    const std::filesystem::path odd = folder / "odd (deleted)";
    std::filesystem::copy_file("/bin/sleep", odd);
    EXPECT_EQ(programPlace(odd.string()), odd);
}

TEST(ProcessRecord, NothingForProcessesThatDoNotExist) {
    pid_t reaped = ::fork();
    if (reaped == 0)
        ::_exit(0);
    ::waitpid(reaped, nullptr, 0);
    // Once waitpid has reaped the child, its id is free; 0 and -1 are not ids of a process that
    // could be looked up.
    for (const pid_t pid : {reaped, 0, -1}) {
        SCOPED_TRACE(pid);
        EXPECT_FALSE(processRecord(pid));
        EXPECT_FALSE(processExecutablePath(pid));
    }
}

TEST(ProcessEnvironment, HoldsEveryVariableOfTheProcess) {
    // Set while the program runs, so the variable would be missing from /proc/self/environ, which
    // shows the environment at the start.
    ASSERT_EQ(::setenv("CORVANE_TEST_VARIABLE", "a=b c", 1), 0);
    const auto environment = processEnvironment();
    ::unsetenv("CORVANE_TEST_VARIABLE");
    // The value has a "=" of its own, so the name must end at the first one.
    EXPECT_EQ(environment.at("CORVANE_TEST_VARIABLE"), "a=b c");
}

} // namespace
} // namespace corvane::platform::processRecordTests
