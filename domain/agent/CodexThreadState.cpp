/*
 * Judges whether an observed chat may still be busy, and builds or decodes chats so that one whose
 * id text is no conversation key is dropped rather than reported as an error.
 */
#include "domain/agent/CodexThreadState.hpp"

#include "domain/json/Codec.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace corvane {

bool CodexThreadState::mayHaveActiveWork() const {
    if (!known)
        return true;
    static constexpr std::array<std::string_view, 4> settledPhases{"idle", "completed", "failed",
                                                                   "interrupted"};
    // An absent phase becomes "", which is not in the list, so it counts as active; so does
    // "Idle", as case matters.
    return std::ranges::find(settledPhases, phase.value_or("")) == settledPhases.end();
}

std::optional<CodexThreadState> CodexThreadState::found(std::string_view id) {
    std::optional<ConversationRef> reference = ConversationRef::parse(id);
    if (!reference)
        return std::nullopt;
    return CodexThreadState{.id = std::move(*reference)};
}

std::optional<CodexThreadState> CodexThreadState::found(const AgentTargetIdentity& identity) {
    return found(identity.key());
}

namespace json {

Json Codec<std::vector<CodexThreadState>>::encode(const std::vector<CodexThreadState>& chats,
                                                  const Context& context) {
    Json array = Json::array();
    for (std::size_t i = 0; i < chats.size(); ++i)
        array.push_back(Codec<CodexThreadState>::encode(chats[i], context.element(i)));
    return array;
}

std::vector<CodexThreadState> Codec<std::vector<CodexThreadState>>::decode(const Json& value,
                                                                           const Context& context) {
    requireArray(value, context);
    std::vector<CodexThreadState> chats;
    chats.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const Json& element = value[i];
        // Only a string id that fails to parse is skipped. A missing or non-string id goes on to
        // the element's own decoding.
        const auto id = element.find("id");
        // A chat found under a text that is no key is left out; any other fault fails the list.
        if (id != element.end() && id->is_string() &&
            !ConversationRef::parse(id->get_ref<const std::string&>()))
            continue;
        // The context takes the input index, not the output position: if element 1 of three is
        // skipped, a fault in the last is still placed at element 2.
        chats.push_back(Codec<CodexThreadState>::decode(element, context.element(i)));
    }
    return chats;
}

} // namespace json
} // namespace corvane
