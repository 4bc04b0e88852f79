#include "networking/codex/CodexAnswerReader.hpp"

#include "domain/hook/HookWireError.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "platform/process/ChildProcessError.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <utility>

namespace corvane {
namespace {

using json::Json;

bool answers(const Json& message, std::int64_t id) {
    if (!message.is_object())
        return false;
    const auto answered = message.find("id");
    return answered != message.end() && answered->is_number() &&
           answered->get<double>() == static_cast<double>(id);
}

CodexAnswer answerOf(Json& message) {
    const auto error = message.find("error");
    if (error == message.end() || error->is_null()) {
        const auto result = message.find("result");
        return {result == message.end() ? JSONValue() : JSONValue(std::move(*result)), std::nullopt};
    }
    const auto text = error->is_object() ? error->find("message") : error->end();
    if (error->is_object() && text != error->end() && text->is_string())
        return {JSONValue(), text->get<std::string>()};
    return {JSONValue(), "Codex rejected the request"};
}

} // namespace

CodexAnswerReader::CodexAnswerReader(asio::posix::stream_descriptor& output)
    : lines_(output, bufferLimit, platform::LineReader::Unterminated::discarded) {}

asio::awaitable<CodexAnswer> CodexAnswerReader::answer(std::int64_t id) {
    for (;;) {
        std::optional<std::string> line;
        try {
            line = co_await lines_.next();
        } catch (const platform::ChildProcessError&) {
            throw HookWireError(HookWireError::tooLarge);
        } catch (const boost::system::system_error& error) {
            // A cancelled read stays a cancellation; any other failure ends the connection.
            if (error.code() == asio::error::operation_aborted)
                throw;
            line.reset();
        }
        if (!line)
            throw ContinuationFailure::unavailable("Codex connection closed");
        Json message = json::parse(*line);
        if (answers(message, id))
            co_return answerOf(message);
    }
}

} // namespace corvane
