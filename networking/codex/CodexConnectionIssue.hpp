#pragma once

#include "domain/core/Error.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corvane {

// Why no codex executable can be used: none was found, what was found cannot be run, others can
// change it, or the user chose something that is not the Codex command-line program. what() is
// the sentence the user is shown.
class CodexConnectionIssue : public Error {
public:
    enum class Kind {
        executableMissing,  // nothing where a codex executable should be
        wrongExecutable,    // the choice is not a codex executable (an app's own launcher, say)
        notExecutable,      // a regular file that this user may not run
        folder,             // a folder, or a link to one
        notRegularFile,     // a pipe, socket or device, or a link to one
        danglingLink,       // a symbolic link that leads nowhere
        linkLoop,           // symbolic links that lead to each other
        changeableByOthers, // another user could change the file, or a folder or link on its way
    };
    using enum Kind;

    explicit CodexConnectionIssue(Kind kind);

    // How an entry on the way to a program could be changed by others.
    enum class Exposure { ownedByOther, writableByOthers };
    // `changeableByOthers`, for a program that the codex script starts (`program`, as the system
    // finds it) where `exposed` (the program itself, or a folder or link on the way to it) could
    // be changed as `exposure` says. The sentence names both.
    static CodexConnectionIssue changeableInterpreter(const std::string& program, const std::string& exposed,
                                                      Exposure exposure);
    // `changeableByOthers`, for a folder that the codex script's `env` looks in for `name` before
    // it finds the program (or without finding it): whatever others put there would be run.
    static CodexConnectionIssue changeableSearchFolder(std::string_view name, const std::string& folder,
                                                       Exposure exposure);

    Kind kind() const noexcept { return kind_; }

    friend bool operator==(const CodexConnectionIssue& a, const CodexConnectionIssue& b) {
        return a.kind_ == b.kind_ && std::string_view(a.what()) == b.what();
    }

private:
    CodexConnectionIssue(Kind kind, const std::string& sentence);

    Kind kind_;
};

} // namespace corvane

template <>
struct std::hash<corvane::CodexConnectionIssue> {
    std::size_t operator()(const corvane::CodexConnectionIssue& issue) const noexcept {
        return std::hash<corvane::CodexConnectionIssue::Kind>{}(issue.kind());
    }
};
