#pragma once

#include "tests/support/ChildProgram.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testing {

// The argument and environment arrays that start a program with the given options: the program
// as the first argument, then the options' arguments; the options' whole environment. Made before
// a process is started, since after a fork only exec-safe calls are allowed; the arrays point into
// the object.
class ExecArguments {
public:
    ExecArguments(const std::filesystem::path& program, const ProgramOptions& options);
    ExecArguments(const ExecArguments&) = delete;
    ExecArguments& operator=(const ExecArguments&) = delete;

    char* const* argv() const { return argv_.data(); }
    char* const* envp() const { return envp_.data(); }

private:
    std::vector<std::string> arguments_;
    std::vector<std::string> environment_;
    std::vector<char*> argv_;
    std::vector<char*> envp_;
};

} // namespace corvane::testing
