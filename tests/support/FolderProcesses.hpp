#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// The processes of one folder of a test or benchmark run, such as its temporary home: every
// process but this one whose program or working folder lies in the folder, or one of whose
// arguments or environment variables names a path in it. They are found by the folder alone,
// never by a program's name, so a run finds only what it started, and also what left its process
// tree (a daemon in a session of its own, adopted by the first process). What is left of them is
// ended when the object goes, before the folder itself can be removed.
class FolderProcesses {
public:
    // Throws std::invalid_argument for a folder that is not absolute or is the root.
    explicit FolderProcesses(std::filesystem::path folder);
    // Ends what is left (end()); a hang is written to standard error.
    ~FolderProcesses();
    FolderProcesses(const FolderProcesses&) = delete;
    FolderProcesses& operator=(const FolderProcesses&) = delete;

    // The command lines of the processes of the folder that run now.
    std::vector<std::string> running() const;

    // Ends the processes of the folder, and those they start meanwhile, and returns once none
    // runs. Each is asked to end first (SIGTERM), so that it can remove what it keeps outside the
    // folder, and killed when it has not ended after a few seconds. Throws std::runtime_error,
    // naming them, when some still run at the hang limit.
    void end() const;

private:
    std::filesystem::path folder_;
};

} // namespace corvane::testing
