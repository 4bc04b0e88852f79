#include "networking/codex/CodexQueueClient.hpp"

#include "domain/text/NumberText.hpp"
#include "domain/text/Text.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "networking/codex/CodexQueueRunner.hpp"
#include "platform/process/MissingScriptCommand.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <cstdint>
#include <exception>
#include <optional>
#include <utility>

namespace corvane {

CodexQueueClient::CodexQueueClient(CodexConnectionSetup candidates, double timeout,
                                   std::optional<std::filesystem::path> home)
    : CodexQueueClient(std::move(candidates), codexQueueRunner(timeout, std::move(home))) {}

CodexQueueClient::CodexQueueClient(CodexConnectionSetup candidates, Runner runner)
    : setup(std::move(candidates))
    , run(std::move(runner)) {}

namespace {

// What the tool writes when it queued the message but could not have the conversation resumed:
// the message then waits in Codex's own queue until the conversation is next opened.
constexpr std::string_view notResumed = "could not resume thread";

// The line of the tool's standard error that holds `words`; nothing when none does.
std::optional<std::string> lineHolding(const std::string& said, std::string_view words) {
    const std::size_t found = said.find(words);
    if (found == std::string::npos)
        return std::nullopt;
    const std::size_t start = said.rfind('\n', found);
    const std::size_t end = said.find('\n', found);
    return text::trimmed(said.substr(start == std::string::npos ? 0 : start + 1,
                                     end == std::string::npos ? std::string::npos : end - start - 1));
}

} // namespace

std::vector<std::string> CodexQueueClient::arguments(std::string_view thread, std::string_view message) {
    return {"queue", "--thread=" + std::string(thread), "--message=" + std::string(message), "--resume"};
}

std::optional<std::string> CodexQueueClient::refusal(std::string_view message) {
    if (message.size() > longestMessage)
        return "The message is too long for the Codex CLI, which takes at most " +
               text::decimal(static_cast<std::int64_t>(longestMessage)) + " bytes; shorten it";
    if (message.find('\0') != std::string_view::npos)
        return std::string(
            "The message holds a NUL character, which the Codex CLI cannot be given; remove it");
    return std::nullopt;
}

boost::asio::awaitable<void> CodexQueueClient::queue(std::string thread, std::string message,
                                                     std::string executable) const {
    std::string program;
    try {
        program = setup.executable(executable);
    } catch (const CodexConnectionIssue& issue) {
        throw CodexQueueError::setup(issue.kind());
    }
    co_await queueResolved(std::move(thread), std::move(message), std::move(program));
}

boost::asio::awaitable<void> CodexQueueClient::queueResolved(std::string thread, std::string message,
                                                             std::string program) const {
    // npm's codex is a script that env starts with node: without node on PATH, env alone would run
    // and fail, and nothing would be sent. Held until the command is there, with the reason.
    if (const std::optional<std::string> missing = platform::missingScriptCommand(program))
        throw CodexQueueError::couldNotRun(
            "its script runs with " + *missing +
            ", which is in no folder of PATH; install it or add its folder to PATH");
    ProcessResult result;
    std::exception_ptr failure;
    try {
        result = co_await run(std::move(program), arguments(thread, message));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CodexQueueError&) {
            throw;
        } catch (const boost::system::system_error& error) {
            // A cancelled run is no failure to start: whether the tool took the message is open.
            if (error.code() == boost::asio::error::operation_aborted)
                throw;
            throw CodexQueueError::unconfirmed(error.what());
        } catch (const std::exception& error) {
            // A runner says couldNotRun itself when nothing was started; any other failure may
            // have come after the tool took the message.
            throw CodexQueueError::unconfirmed(error.what());
        }
    }
    if (result.status == 0) {
        if (auto parked = lineHolding(result.standardError, notResumed))
            throw CodexQueueError::rejected(std::move(*parked));
        co_return;
    }
    std::string said = text::trimmed(result.standardError);
    if (said.find("no rollout found for thread id") != std::string::npos)
        throw CodexQueueError::threadNotFound();
    throw CodexQueueError::rejected(std::move(said));
}

} // namespace corvane
