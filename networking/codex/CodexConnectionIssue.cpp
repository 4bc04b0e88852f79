#include "networking/codex/CodexConnectionIssue.hpp"

#include "domain/core/PlatformWording.hpp"

namespace corvane {
namespace {

std::string_view sentence(CodexConnectionIssue::Kind kind) {
    switch (kind) {
    case CodexConnectionIssue::executableMissing:
        return platformText("No usable Codex CLI was found. Install Codex or ChatGPT in Applications, then "
                            "reopen Corvane.");
    case CodexConnectionIssue::wrongExecutable:
        return platformText("Choose the Codex or ChatGPT app, or its bundled codex CLI file. The app's MacOS "
                            "launcher is not the Codex CLI.");
    }
    return "No usable Codex CLI was found.";
}

} // namespace

CodexConnectionIssue::CodexConnectionIssue(Kind kind)
    : Error(std::string(sentence(kind)))
    , kind_(kind) {}

} // namespace corvane
