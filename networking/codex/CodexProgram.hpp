#pragma once

#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"

#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// A codex executable selection resolved once, with the connection setup it was resolved in: what
// a run of steps that must all run the same executable (the steps of one dispatch: its reads, its
// admissions, the opening and the send) resolves as it begins. A step that names another
// selection has it resolved in the same setup, so that PATH and the home folder are read once
// for the whole run.
//
// A value; it looks at files only as it is made and in of() or resolve() for another selection,
// so those run on the blocking executor.
class CodexProgram {
public:
    // The empty selection in a setup without candidates: no executable, as resolving it would
    // find.
    CodexProgram();
    // The selection resolved in the setup. Blocking.
    CodexProgram(CodexConnectionSetup setup, std::string selection);

    const CodexConnectionSetup& setup() const { return setup_; }
    const std::string& selection() const { return selection_; }
    // The path the selection resolved to, or why none did.
    const std::variant<std::string, CodexConnectionIssue>& resolved() const { return resolved_; }
    // The path the selection resolved to. Throws its CodexConnectionIssue.
    const std::string& executable() const;

    // What the selection resolves to: this program's resolution for its own selection, otherwise
    // the selection resolved in its setup (blocking).
    std::variant<std::string, CodexConnectionIssue> resolve(std::string_view selection) const;
    // The program of the selection in the same setup: this one for its own selection, otherwise
    // one resolved afresh (blocking).
    CodexProgram of(std::string selection) const;

private:
    CodexProgram(CodexConnectionSetup setup, std::string selection,
                 std::variant<std::string, CodexConnectionIssue> resolved);

    CodexConnectionSetup setup_;
    std::string selection_;
    std::variant<std::string, CodexConnectionIssue> resolved_;
};

} // namespace corvane
