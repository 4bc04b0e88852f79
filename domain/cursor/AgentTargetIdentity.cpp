/*
 * Builds an identity from its parts and writes it as the text key that names a chat. For the codex
 * provider the key is the conversation id alone; otherwise it is four pieces joined by colons:
 * prefix, surface, scope in hexadecimal, and conversation id. make() lower-cases the id, so its
 * spelling in either case leads to the same key.
 */
#include "domain/cursor/AgentTargetIdentity.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/text/Hex.hpp"
#include "domain/text/Split.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view cursorKeyPrefix = "cursor";
constexpr std::size_t maximumScopeLength = 2048;

bool isLowercaseHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Two digits stand for one byte, so an odd length cannot be a scope; the limit of 2048 digits
// equals 1024 bytes.
bool isScope(std::string_view scope) {
    return !scope.empty() && scope.size() <= maximumScopeLength && scope.size() % 2 == 0 &&
           std::ranges::all_of(scope, isLowercaseHexDigit);
}

} // namespace

AgentTargetIdentity AgentTargetIdentity::make(AgentProvider provider, AgentExecutionSurface surface,
                                              std::string accountID, std::string_view conversationID,
                                              std::uint32_t owner, std::string_view workspace,
                                              std::string_view dataRoot, std::string_view executable,
                                              const PathCanonicaliser& canonical) {
    return AgentTargetIdentity{provider,
                               surface,
                               std::move(accountID),
                               text::lowercased(conversationID),
                               owner,
                               canonical(workspace),
                               canonical(dataRoot),
                               canonical(executable)};
}

std::string AgentTargetIdentity::key() const {
    if (provider == AgentProvider::codex)
        return conversationID;
    // The zero bytes keep neighbouring parts apart: without them owner 1 with account "23" and
    // owner 12 with account "3" would run together alike. The workspace and the executable do not
    // enter the key.
    std::string scoped = std::to_string(owner);
    scoped += '\0';
    scoped += accountID;
    scoped += '\0';
    scoped += dataRoot;
    std::string key(cursorKeyPrefix);
    key += ':';
    key += enumText(surface);
    key += ':';
    // Hexadecimal keeps a colon in the account id or path from adding a piece to the key. Owner
    // 501, account "a" and data root "/d" give 3530310061002f64.
    key += text::lowercaseHex(scoped);
    key += ':';
    key += conversationID;
    return key;
}

bool AgentTargetIdentity::isCursorKey(std::string_view text) {
    const auto pieces = text::splitKeepingEmpty(text, ':');
    // The count comes first because the pieces are then read by index. Only the form is checked:
    // the scope is not decoded or compared with an account.
    return pieces.size() == 4 && pieces[0] == cursorKeyPrefix &&
           enumFromText<AgentExecutionSurface>(pieces[1]).has_value() && isScope(pieces[2]) &&
           Uuid::parse(pieces[3]).has_value();
}

} // namespace corvane
