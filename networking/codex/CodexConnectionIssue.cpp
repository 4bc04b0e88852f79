#include "networking/codex/CodexConnectionIssue.hpp"

namespace corvane {
namespace {

const char* sentence(CodexConnectionIssue::Kind kind) {
    switch (kind) {
    case CodexConnectionIssue::executableMissing:
        return "No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then reopen "
               "Corvane.";
    case CodexConnectionIssue::wrongExecutable:
        return "Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's MacOS launcher is "
               "not "
               "the Codex CLI.";
    }
    return "No usable Codex CLI was found.";
}

} // namespace

CodexConnectionIssue::CodexConnectionIssue(Kind kind)
    : Error(sentence(kind))
    , kind_(kind) {}

} // namespace corvane
