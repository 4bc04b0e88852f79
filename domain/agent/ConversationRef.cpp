#include "domain/agent/ConversationRef.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/Split.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view nativePrefix = "agent";
constexpr std::string_view scopedCodexPrefix = "codex-context";
constexpr std::string_view cursorPrefix = "cursor";
constexpr std::size_t maximumScopeLength = 2048;

bool isLowercaseHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

bool isScope(std::string_view scope) {
    return !scope.empty() && scope.size() <= maximumScopeLength && scope.size() % 2 == 0 &&
           std::ranges::all_of(scope, isLowercaseHexDigit);
}

// Exactly five pieces: "agent", a product's raw text, a surface's raw text and two UUIDs in
// either case. Nothing is trimmed or case-folded.
std::optional<NativeSessionReference> nativeSession(const std::vector<std::string_view>& pieces) {
    if (pieces.size() != 5 || pieces[0] != nativePrefix)
        return std::nullopt;
    const auto product = enumFromText<AgentProduct>(pieces[1]);
    const auto surface = enumFromText<AgentExecutionSurface>(pieces[2]);
    const auto accountID = Uuid::parse(pieces[3]);
    const auto reservationID = Uuid::parse(pieces[4]);
    if (!product || !surface || !accountID || !reservationID)
        return std::nullopt;
    return NativeSessionReference{*product, *surface, *accountID, *reservationID};
}

// Exactly three pieces: "codex-context" and two UUIDs in either case; the conversation id is
// kept lower-cased.
std::optional<ScopedCodexThread> scopedCodexConversation(const std::vector<std::string_view>& pieces) {
    if (pieces.size() != 3 || pieces[0] != scopedCodexPrefix)
        return std::nullopt;
    const auto accountID = Uuid::parse(pieces[1]);
    const auto conversationID = Uuid::parse(pieces[2]);
    if (!accountID || !conversationID)
        return std::nullopt;
    return ScopedCodexThread::make(*accountID, *conversationID);
}

// Exactly four pieces: "cursor", a surface's raw text, a scope and a UUID in either case.
std::optional<CursorTargetReference> cursorTarget(const std::vector<std::string_view>& pieces) {
    if (pieces.size() != 4 || pieces[0] != cursorPrefix || !isScope(pieces[2]) || !Uuid::parse(pieces[3]))
        return std::nullopt;
    const auto surface = enumFromText<AgentExecutionSurface>(pieces[1]);
    if (!surface)
        return std::nullopt;
    return CursorTargetReference{*surface, std::string(pieces[2]), std::string(pieces[3])};
}

// Whether the text claims one of the other forms' prefixes in any case, or is empty: a text meant
// for another backend, or for none, is never a Codex conversation id.
bool isReserved(const std::vector<std::string_view>& pieces) {
    const std::string first = text::lowercased(pieces.front());
    return first.empty() || first == nativePrefix || first == scopedCodexPrefix || first == cursorPrefix;
}

// Whether the texts are one when lower-cased. ASCII letters lower-case one by one, whatever
// follows them, so the texts are compared in place up to the first other character: a difference
// before it settles the answer; only texts that have one are lower-cased in full. The dashboard
// names chats this way on each render, mostly against keys that differ early.
bool sameLowercased(std::string_view a, std::string_view b) {
    const auto asciiLower = [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t index = 0; index < common; ++index) {
        if (static_cast<unsigned char>(a[index]) >= 0x80 || static_cast<unsigned char>(b[index]) >= 0x80)
            return text::lowercased(a) == text::lowercased(b);
        if (asciiLower(a[index]) != asciiLower(b[index]))
            return false;
    }
    // Whatever is left of the longer text lower-cases to something, so it stays longer.
    return a.size() == b.size();
}

template <typename T>
std::optional<T> alternative(const ConversationRef::Form& form) {
    if (const T* value = std::get_if<T>(&form))
        return *value;
    return std::nullopt;
}

} // namespace

// The key texts are written here too, beside their reading, so that the two cannot drift apart.
std::string NativeSessionReference::key() const {
    std::string key(nativePrefix);
    key += ':';
    key += enumText(product);
    key += ':';
    key += enumText(surface);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    key += reservationID.lowercaseText();
    return key;
}

bool CodexConversationReference::isConversationID() const {
    return Uuid::parse(id).has_value();
}

std::string ScopedCodexThread::key() const {
    std::string key(scopedCodexPrefix);
    key += ':';
    key += accountID.lowercaseText();
    key += ':';
    key += text::lowercased(nativeID);
    return key;
}

std::string CursorTargetReference::key() const {
    std::string key(cursorPrefix);
    key += ':';
    key += enumText(surface);
    key += ':';
    key += scope;
    key += ':';
    key += conversationID;
    return key;
}

std::optional<CursorTargetReference> CursorTargetReference::parse(std::string_view text) {
    return cursorTarget(text::splitKeepingEmpty(text, ':'));
}

ConversationRef::ConversationRef(const ScopedCodexThread& scoped)
    : ConversationRef(scoped.key(), scoped) {}

ConversationRef::ConversationRef(const CursorTargetReference& target)
    : ConversationRef(target.key(), target) {}

ConversationRef::ConversationRef(const NativeSessionReference& reference)
    : ConversationRef(reference.key(), reference) {}

std::optional<ConversationRef> ConversationRef::parse(std::string_view key) {
    const auto pieces = text::splitKeepingEmpty(key, ':');
    if (auto reference = corvane::nativeSession(pieces))
        return ConversationRef(std::string(key), std::move(*reference));
    if (auto scoped = corvane::scopedCodexConversation(pieces))
        return ConversationRef(std::string(key), std::move(*scoped));
    if (auto cursor = corvane::cursorTarget(pieces))
        return ConversationRef(std::string(key), std::move(*cursor));
    if (isReserved(pieces))
        return std::nullopt;
    return ConversationRef(std::string(key), CodexConversationReference{std::string(key)});
}

ConversationRef ConversationRef::fromKey(std::string_view key) {
    if (std::optional<ConversationRef> reference = parse(key))
        return std::move(*reference);
    throw Refusal::invalid(std::string(unknownForm));
}

ConversationRef ConversationRef::fromStoredText(std::string_view text) {
    if (std::optional<ConversationRef> reference = parse(text))
        return std::move(*reference);
    return ConversationRef(std::string(text), CodexConversationReference{std::string(text)});
}

bool ConversationRef::isKey() const {
    return !isCodexConversation() || !isReserved(text::splitKeepingEmpty(key_, ':'));
}

ConversationRef ConversationRef::canonical() const {
    if (const auto* reference = std::get_if<NativeSessionReference>(&form_))
        return ConversationRef(reference->key(), *reference);
    std::string lowered = text::lowercased(key_);
    // A Codex id claims no prefix in any case, so lower-cased it is still one; a scoped or Cursor
    // key lower-cased stays one too.
    if (isCodexConversation())
        return ConversationRef(lowered, CodexConversationReference{lowered});
    return fromKey(lowered);
}

bool ConversationRef::isEquivalent(const ConversationRef& other) const {
    return text::canonicallyEqual(key_, other.key_);
}

bool ConversationRef::sharesCanonicalForm(const ConversationRef& other) const {
    // Every canonical key but a native one is the key lower-cased in full.
    if (isNativeSession() || other.isNativeSession())
        return canonical() == other.canonical();
    return sameLowercased(key_, other.key_);
}

ConversationRef ConversationRef::equivalenceForm() const {
    // Only a Codex id can hold text outside ASCII; the normal form of a text that claims no
    // reserved prefix claims none either.
    if (!isCodexConversation())
        return *this;
    std::string normal = text::canonicalKey(key_);
    return ConversationRef(normal, CodexConversationReference{normal});
}

bool ConversationRef::isWellFormed() const {
    const auto* id = std::get_if<CodexConversationReference>(&form_);
    return !id || id->isConversationID();
}

std::optional<Uuid> ConversationRef::codexConversationID() const {
    const auto* id = std::get_if<CodexConversationReference>(&form_);
    return id ? Uuid::parse(id->id) : std::nullopt;
}

std::optional<ScopedCodexThread> ConversationRef::scopedCodexConversation() const {
    return alternative<ScopedCodexThread>(form_);
}

std::optional<CodexConversation> ConversationRef::codexConversation() const {
    return visit([](const CodexConversationReference& id) { return std::optional<CodexConversation>(id); },
                 [](const ScopedCodexThread& scoped) { return std::optional<CodexConversation>(scoped); },
                 [](const CursorTargetReference&) { return std::optional<CodexConversation>(); },
                 [](const NativeSessionReference&) { return std::optional<CodexConversation>(); });
}

std::optional<CursorTargetReference> ConversationRef::cursorTarget() const {
    return alternative<CursorTargetReference>(form_);
}

std::optional<NativeSessionReference> ConversationRef::nativeSession() const {
    return alternative<NativeSessionReference>(form_);
}

std::optional<ConversationRef> ConversationRef::unscopedCodexConversation() const {
    const auto* scoped = std::get_if<ScopedCodexThread>(&form_);
    if (!scoped)
        return std::nullopt;
    // A scoped key read from text holds a UUID; one made from a part of no known form keeps it
    // byte for byte, as any stored text is kept.
    return fromStoredText(scoped->nativeID);
}

namespace json {

Json Codec<ConversationRef>::encode(const ConversationRef& value, const Context&) {
    return value.key();
}

ConversationRef Codec<ConversationRef>::decode(const Json& value, const Context& context) {
    if (std::optional<ConversationRef> reference = ConversationRef::parse(requireString(value, context)))
        return std::move(*reference);
    context.dataCorrupted(std::string(ConversationRef::unknownForm));
}

} // namespace json
} // namespace corvane
