/*
 * Decides which client a conversation came from by looking its originator up in one table and then
 * holding its source against that client's row. product() makes the decision and
 * isUserConversation() only asks whether it gave one, so a new client needs a row in the table and
 * no new code. A conversation with a parent is refused before the table is consulted.
 */
#include "domain/codex/CodexConversationOrigin.hpp"

#include "domain/codex/RolloutRecord.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string_view>

namespace corvane::CodexConversationOrigin {

using rollout::Json;

namespace {

// One row of the client table. `sources` is a view that owns nothing, so it must point at arrays
// that live as long as the table, as the constants below do.
struct Client {
    std::string_view originator;
    AgentProduct product;
    std::span<const std::string_view> sources;
    bool sourceOptional; // the desktop app's older rollouts carry no source
};

constexpr std::string_view execOriginator = "codex_exec";
constexpr std::string_view execSource = "exec";
// The daemon hosts its clients as "vscode"; the interactive tool on its own is "cli".
constexpr std::array<std::string_view, 2> interactiveSources{"vscode", "cli"};
constexpr std::array<std::string_view, 1> execSources{execSource};
// Has to cover every source that a row of userClients accepts; otherwise a listing that asks for
// these kinds would leave conversations out that product() accepts.
constexpr std::array<std::string_view, 3> allSources{"vscode", "cli", execSource};

constexpr std::array<Client, 4> userClients{{
    {"Codex Desktop", AgentProduct::codex, interactiveSources, true},
    {"codex_work_desktop", AgentProduct::chatGPTWork, interactiveSources, true},
    {"codex-tui", AgentProduct::codex, interactiveSources, false},
    {execOriginator, AgentProduct::codex, execSources, false},
}};

bool hasParent(const Json& conversation) {
    const Json* parent = rollout::member(conversation, "parentThreadId");
    return parent && !parent->is_null();
}

bool acceptsSource(const Client& client, const Json& conversation) {
    const Json* source = rollout::member(conversation, "source");
    // A null source is treated as a missing one. A source that is present must be on the client's
    // list, even where it is optional.
    if (!source || source->is_null())
        return client.sourceOptional;
    return source->is_string() &&
           std::ranges::find(client.sources, source->get_ref<const std::string&>()) != client.sources.end();
}

} // namespace

std::optional<AgentProduct> product(const Json& conversation) {
    if (!conversation.is_object() || hasParent(conversation))
        return std::nullopt;
    const std::string* originator = rollout::textMember(conversation, "originator");
    if (!originator)
        return std::nullopt;
    const auto client = std::ranges::find(userClients, *originator, &Client::originator);
    if (client == userClients.end() || !acceptsSource(*client, conversation))
        return std::nullopt;
    return client->product;
}

bool isUserConversation(const Json& conversation) {
    return product(conversation).has_value();
}

std::span<const std::string_view> sourceKinds() {
    return allSources;
}

// Needed beside product(), which gives `codex` for exec runs and interactive conversations alike.
bool isExecRun(const Json& conversation) {
    return conversation.is_object() && !hasParent(conversation) &&
           rollout::textMemberIs(conversation, "originator", execOriginator) &&
           rollout::textMemberIs(conversation, "source", execSource);
}

} // namespace corvane::CodexConversationOrigin
