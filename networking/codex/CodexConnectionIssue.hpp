#pragma once

#include "domain/core/Error.hpp"

#include <cstddef>
#include <functional>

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

    Kind kind() const noexcept { return kind_; }

    friend bool operator==(const CodexConnectionIssue& a, const CodexConnectionIssue& b) {
        return a.kind_ == b.kind_;
    }

private:
    Kind kind_;
};

} // namespace corvane

template <>
struct std::hash<corvane::CodexConnectionIssue> {
    std::size_t operator()(const corvane::CodexConnectionIssue& issue) const noexcept {
        return std::hash<corvane::CodexConnectionIssue::Kind>{}(issue.kind());
    }
};
