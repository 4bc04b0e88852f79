/*
 * Keeps a selection together with the outcome of resolving it, and resolves again only for a
 * different selection. A failure is stored like a success and thrown only when executable() is
 * called.
 */
#include "networking/codex/CodexProgram.hpp"

#include <utility>

namespace corvane {

CodexProgram::CodexProgram()
    : CodexProgram({}, {}, CodexConnectionIssue(CodexConnectionIssue::executableMissing)) {}

CodexProgram::CodexProgram(CodexConnectionSetup setup, std::string selection)
    : CodexProgram(setup, selection, setup.resolve(selection)) {}

CodexProgram::CodexProgram(CodexConnectionSetup setup, std::string selection,
                           std::variant<std::string, CodexConnectionIssue> resolved)
    : setup_(std::move(setup))
    , selection_(std::move(selection))
    , resolved_(std::move(resolved)) {}

const std::string& CodexProgram::executable() const {
    if (const auto* issue = std::get_if<CodexConnectionIssue>(&resolved_))
        throw *issue;
    return std::get<std::string>(resolved_);
}

std::variant<std::string, CodexConnectionIssue> CodexProgram::resolve(std::string_view selection) const {
    if (selection == selection_)
        return resolved_;
    return setup_.resolve(selection);
}

CodexProgram CodexProgram::of(std::string selection) const {
    if (selection == selection_)
        return *this;
    // Has to come before the move of the selection below.
    auto resolved = setup_.resolve(selection);
    return CodexProgram(setup_, std::move(selection), std::move(resolved));
}

} // namespace corvane
