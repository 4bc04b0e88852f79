/*
 * Turns the text of one app-server message into a success or a rejection for one request. The text
 * is parsed before anything else, so broken JSON throws whatever its id; then the id decides
 * whether the message counts at all, and only then does "error" take precedence over "result".
 */
#include "domain/codex/CodexAnswer.hpp"

#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"

#include <utility>

namespace corvane {
namespace {

using json::Json;

bool answers(const Json& message, std::int64_t id) {
    if (!message.is_object())
        return false;
    const auto answered = message.find("id");
    // Compared as doubles, so an id written as 7.0 answers request 7 too.
    return answered != message.end() && answered->is_number() &&
           answered->get<double>() == static_cast<double>(id);
}

} // namespace

std::optional<CodexAnswer> CodexAnswer::from(std::string_view text, std::int64_t id) {
    Json message = json::parse(text);
    if (!answers(message, id))
        return std::nullopt;
    const auto error = message.find("error");
    if (error == message.end() || error->is_null()) {
        const auto result = message.find("result");
        return CodexAnswer{result == message.end() ? JSONValue() : JSONValue(std::move(*result)),
                           std::nullopt};
    }
    const auto reason = error->is_object() ? error->find("message") : error->end();
    if (error->is_object() && reason != error->end() && reason->is_string())
        return CodexAnswer{JSONValue(), reason->get<std::string>()};
    return CodexAnswer{JSONValue(), "Codex rejected the request"};
}

} // namespace corvane
