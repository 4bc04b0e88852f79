/*
 * Lays out a program's arguments and environment as null-ended pointer arrays for an exec call,
 * with the texts they point to kept beside them.
 */
#include "tests/support/ExecArguments.hpp"

namespace corvane::testing {
namespace {

// The pointers to the texts, ended by a null pointer.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> made;
    for (std::string& text : texts)
        made.push_back(text.data());
    made.push_back(nullptr);
    return made;
}

} // namespace

ExecArguments::ExecArguments(const std::filesystem::path& program, const ProgramOptions& options)
    : arguments_{program.string()} {
    arguments_.insert(arguments_.end(), options.arguments.begin(), options.arguments.end());
    for (const auto& [name, value] : options.environment)
        environment_.push_back(name + "=" + value);
    // The pointers are taken last: a later push_back could reallocate the strings and leave them
    // dangling.
    argv_ = pointers(arguments_);
    envp_ = pointers(environment_);
}

} // namespace corvane::testing
