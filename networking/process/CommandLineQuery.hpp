#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The one way an agent's command-line tool is asked about itself (its account, its version):
// the tool runs within fixed bounds and what it printed is the answer. Cursor's tool and Claude
// Code's are asked alike, and a failure reads the same whichever tool was asked.
class CommandLineQuery {
public:
    static constexpr std::string_view unverifiedAccount = "Cursor CLI could not verify the selected account";
    static constexpr std::string_view timedOut = "Cursor account query timed out";

    // Runs a program with standard output captured and returns what it printed, when it exited
    // with status 0 within the time limit (in seconds) and printed at most 65536 bytes. Standard
    // input and error lead to the null device; the environment is this process's. A child still
    // running at the deadline, printing more, or running when `stop` is requested, is stopped
    // (SIGTERM, SIGKILL half a second later) and reaped before the call returns. Throws
    // Refusal (unavailable) `timedOut` or `unverifiedAccount`, DataFault (tooLarge) for more
    // output, and boost::system::system_error (operation_aborted) when stopped. Blocks the calling
    // thread.
    static std::string capture(const std::filesystem::path& executable,
                               const std::vector<std::string>& arguments, double timeout,
                               const std::optional<std::filesystem::path>& workingDirectory,
                               std::stop_token stop = {});
};

} // namespace corvane
