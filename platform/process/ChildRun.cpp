/*
 * Spawns a program with this process's environment, then blocks on that child's own pid until it
 * can report an exit status.
 */
#include "platform/process/ChildRun.hpp"

#include "platform/process/SpawnActions.hpp"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corvane::platform {
std::optional<int> runToExit(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) {
    std::vector<std::string> texts{program.native()};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers into `texts`, which must not grow from here on: a reallocation would leave them
    // dangling.
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    SpawnActions actions;
    if (::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0) != 0)
        return std::nullopt;
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), actions.get(), nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    // A signal handler may interrupt the wait; giving up then would leave the child unreaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    // WEXITSTATUS has a meaning only after a normal exit.
    if (!WIFEXITED(status))
        return std::nullopt;
    return WEXITSTATUS(status);
}

} // namespace corvane::platform
