#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"
#include "domain/core/Hash.hpp"
#include "domain/core/Overloaded.hpp"
#include "domain/json/JsonFwd.hpp"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace corvane {

// A Codex conversation named by its own id. Any key that is none of the other forms and claims
// none of their prefixes is taken for one; the system itself only ever writes UUIDs here.
struct CodexConversationReference {
    std::string id; // as given

    // Whether the id is a conversation id the Codex tool looks up as one (a UUID). Any other text
    // is what the tool would take for a conversation's name, so nothing may be sent to it by id.
    bool isConversationID() const;

    friend bool operator==(const CodexConversationReference&, const CodexConversationReference&) = default;
};

// The Cursor conversation a Cursor target key names: "cursor:<surface>:<scope>:<conversation>".
struct CursorTargetReference {
    AgentExecutionSurface surface{};
    std::string scope;          // lower-case hexadecimal digit pairs, at most 2048 digits
    std::string conversationID; // a UUID, case as given

    std::string key() const;

    // The Cursor chat a key names, as `ConversationRef` reads it; any other text gives none.
    static std::optional<CursorTargetReference> parse(std::string_view text);

    // Two references are one chat when their keys are the same bytes, which is when their fields are.
    friend bool operator==(const CursorTargetReference&, const CursorTargetReference&) = default;
};

// The two forms the Codex backend serves: a conversation of the configured profile, and one
// scoped to an additional account.
using CodexConversation = std::variant<CodexConversationReference, ScopedCodexThread>;

// The conversation a thread key names. A key is parsed here and nowhere else; it is read where it
// enters the system (a command, a journal, a discovery), and continuation actions and the delivery
// collaborators carry it as this value. The four forms are a Codex conversation id, a scoped
// Codex conversation ("codex-context:<account>:<conversation>"), a Cursor target key and a native
// session reference ("agent:<product>:<surface>:<account>:<reservation>"). The key text is kept
// byte for byte, so writing a reference back gives exactly the text it was read from; its JSON
// form is that text.
//
// Each form is recognised only in its exact spelling. A text that is none of them is no key when
// it is empty or its first piece is one of the prefixes "agent", "codex-context" or "cursor" in
// any case ("AGENT:…", "agent:claudecode:…", "cursor:CLI:…"): such a text was meant for another
// backend, so it must never be taken for a Codex conversation. That is why the canonical form of
// a native reference keeps its product and surface names as they are and lower-cases only its
// UUIDs, while every other key is lower-cased whole.
class ConversationRef {
public:
    using Form = std::variant<CodexConversationReference, ScopedCodexThread, CursorTargetReference,
                              NativeSessionReference>;

    // The refusal of a text that is no key.
    static constexpr std::string_view unknownForm =
        "Unknown chat key; a chat is named by its Codex conversation ID, its \"codex-context:\" key, "
        "its Cursor chat key or its native session key";

    // The empty Codex key, which no text parses to: the value of a reference not yet read.
    ConversationRef()
        : form_(CodexConversationReference{}) {}

    // The reference of a scoped, Cursor or native form, its key written from the form.
    explicit ConversationRef(const ScopedCodexThread& scoped);
    explicit ConversationRef(const CursorTargetReference& target);
    explicit ConversationRef(const NativeSessionReference& reference);

    // The reference a key names, or nothing when the text is no key (see above).
    static std::optional<ConversationRef> parse(std::string_view key);
    // The reference a key names; Refusal (invalid) unknownForm for a text that is no key.
    static ConversationRef fromKey(std::string_view key);
    // The reference a chat text of a stored record names (the work queue's targets and tasks, the
    // routing journal's chats, a report), or of a command that repeats one: the key's reference,
    // and for any other text a Codex conversation named by that text, kept byte for byte. The
    // work queue's records have always read a chat this way, so a record that was read before
    // still is. Such a reference is no key (`isKey` is false) and, not being a conversation id, is
    // never sent to.
    static ConversationRef fromStoredText(std::string_view text);

    // The key exactly as it was read.
    const std::string& key() const { return key_; }
    const Form& form() const { return form_; }

    // The form handed to the one handler of several that takes it. Name a handler for every form
    // and none that takes any: a new form then fails to compile until each visit decides it.
    template <class... Handlers>
    decltype(auto) visit(Handlers&&... handlers) const {
        return std::visit(Overloaded{std::forward<Handlers>(handlers)...}, form_);
    }

    // The one stored form of the key, so that two spellings of one conversation are recorded,
    // owned and looked up alike; its form is read again from the canonical text.
    ConversationRef canonical() const;

    bool isCodexConversation() const { return std::holds_alternative<CodexConversationReference>(form_); }
    bool isScopedCodexConversation() const { return std::holds_alternative<ScopedCodexThread>(form_); }
    bool isCursorTarget() const { return std::holds_alternative<CursorTargetReference>(form_); }
    bool isNativeSession() const { return std::holds_alternative<NativeSessionReference>(form_); }

    // Whether the text is a key, as every reference but one read by `fromStoredText` is.
    bool isKey() const;

    // Whether the key is in a form the system writes: a Codex conversation id that is a UUID, or
    // any of the other forms. An owner's text that is not is a conversation's name.
    bool isWellFormed() const;

    // The UUID of a Codex conversation named by its plain id; nothing for any other key.
    std::optional<Uuid> codexConversationID() const;
    std::optional<ScopedCodexThread> scopedCodexConversation() const;
    // The Codex form, either one, or nothing for a Cursor or native key.
    std::optional<CodexConversation> codexConversation() const;
    std::optional<CursorTargetReference> cursorTarget() const;
    std::optional<NativeSessionReference> nativeSession() const;
    // The conversation a scoped key names, as the configured profile's: a Codex conversation named
    // by the scoped key's own id, in lower case. Nothing for any other form.
    std::optional<ConversationRef> unscopedCodexConversation() const;

    // Whether the two name one conversation as the owner and the journal compare them: their keys
    // are canonically equivalent texts (text::canonicallyEqual).
    bool isEquivalent(const ConversationRef& other) const;
    // Whether the two have one canonical form (canonical()): one conversation with letter case
    // ignored, as the lists the user sees match a chat. Neither canonical form is built for it.
    bool sharesCanonicalForm(const ConversationRef& other) const;
    // The reference with its key in its canonical equivalence form (NFC), so that references
    // that are equivalent key one entry of a table; ASCII keys (every form the system writes) are
    // their own.
    ConversationRef equivalenceForm() const;

    // Two references are one when their keys are the same bytes.
    friend bool operator==(const ConversationRef& a, const ConversationRef& b) { return a.key_ == b.key_; }
    // A reference names a Cursor chat when it is that chat's key.
    friend bool operator==(const ConversationRef& a, const CursorTargetReference& chat) {
        const auto* target = std::get_if<CursorTargetReference>(&a.form_);
        return target && *target == chat;
    }
    friend std::strong_ordering operator<=>(const ConversationRef& a, const ConversationRef& b) {
        return a.key_ <=> b.key_;
    }

private:
    ConversationRef(std::string key, Form form)
        : key_(std::move(key))
        , form_(std::move(form)) {}

    std::string key_;
    Form form_;
};

namespace json {
// The key text; a text that is no key does not decode.
template <>
struct Codec<ConversationRef> {
    static Json encode(const ConversationRef& value, const Context& context);
    static ConversationRef decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane

template <>
struct std::hash<corvane::CodexConversationReference> {
    std::size_t operator()(const corvane::CodexConversationReference& reference) const noexcept {
        return std::hash<std::string>{}(reference.id);
    }
};

template <>
struct std::hash<corvane::ConversationRef> {
    std::size_t operator()(const corvane::ConversationRef& reference) const noexcept {
        return std::hash<std::string>{}(reference.key());
    }
};

template <>
struct std::hash<corvane::CursorTargetReference> {
    std::size_t operator()(const corvane::CursorTargetReference& target) const noexcept {
        return corvane::hashValues(target.surface, target.scope, target.conversationID);
    }
};
