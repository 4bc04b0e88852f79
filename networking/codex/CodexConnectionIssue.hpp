#pragma once

#include "domain/core/Error.hpp"

#include <cstddef>
#include <functional>

namespace corvane {

// Why no codex executable can be used: none was found, or the user chose something that is not
// the Codex command-line program. what() is the sentence the user is shown.
class CodexConnectionIssue : public Error {
public:
    enum class Kind {
        executableMissing, // nothing usable where a codex executable should be
        wrongExecutable,   // the choice is not a codex executable (an app's own launcher, say)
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
