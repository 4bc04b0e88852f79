#include "networking/codex/CodexQueueClient.hpp"

#include "domain/text/Text.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/CodexQueueRunner.hpp"

#include <exception>
#include <utility>

namespace corvane {

CodexQueueClient::CodexQueueClient(CodexConnectionSetup candidates, double timeout,
                                   std::optional<std::filesystem::path> home)
    : CodexQueueClient(std::move(candidates), codexQueueRunner(timeout, std::move(home))) {}

CodexQueueClient::CodexQueueClient(CodexConnectionSetup candidates, Runner runner)
    : setup(std::move(candidates))
    , run(std::move(runner)) {}

std::vector<std::string> CodexQueueClient::arguments(std::string_view thread, std::string_view message) {
    return {"queue", "--thread=" + std::string(thread), "--message=" + std::string(message)};
}

void CodexQueueClient::queue(std::string_view thread, std::string_view message,
                             std::string_view executable) const {
    std::string program;
    try {
        program = setup.executable(executable);
    } catch (const CodexConnectionIssue& issue) {
        throw CodexQueueError::setup(issue.kind());
    }
    ProcessResult result;
    try {
        result = run(program, arguments(thread, message));
    } catch (const CodexQueueError&) {
        throw;
    } catch (const std::exception& error) {
        throw CodexQueueError::couldNotRun(error.what());
    }
    if (result.status == 0)
        return;
    std::string said = text::trimmed(result.standardError);
    if (said.find("no rollout found for thread id") != std::string::npos)
        throw CodexQueueError::threadNotFound();
    throw CodexQueueError::rejected(std::move(said));
}

} // namespace corvane
