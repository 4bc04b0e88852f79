#pragma once

#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/agent/ScopedCodexThread.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// A Codex conversation named by its own id. Any key that is none of the other forms is taken
// for one; the system itself only ever writes UUIDs here.
struct CodexConversationReference {
    std::string id; // as given
};

// The Cursor conversation a Cursor target key names: "cursor:<surface>:<scope>:<conversation>".
struct CursorTargetReference {
    AgentExecutionSurface surface{};
    std::string scope;          // lower-case hexadecimal digit pairs, at most 2048 digits
    std::string conversationID; // a UUID, case as given

    std::string key() const;
};

// The conversation a thread key names. A key is parsed here and nowhere else: the four stored
// forms are a Codex conversation id, a scoped Codex conversation
// ("codex-context:<account>:<conversation>"), a Cursor target key and a native session reference
// ("agent:<product>:<surface>:<account>:<reservation>"). The key text is kept byte for byte, so
// writing a reference back gives exactly the text it was read from.
//
// Each form is recognised only in its exact spelling: "AGENT:…" or "agent:claudecode:…" is no
// native reference but a Codex conversation id, which is why the canonical form of a native
// reference keeps its product and surface names as they are and lower-cases only its UUIDs,
// while every other key is lower-cased whole.
class ConversationRef {
public:
    using Form = std::variant<CodexConversationReference, ScopedCodexThread, CursorTargetReference,
                              NativeSessionReference>;

    // The reference a key names; every text names one (see above).
    static ConversationRef parse(std::string_view key);

    // The key exactly as it was read.
    const std::string& key() const { return key_; }
    const Form& form() const { return form_; }

    // The one stored form of the key, so that two spellings of one conversation are recorded,
    // owned and looked up alike; its form is read again from the canonical text.
    ConversationRef canonical() const;

    bool isCodexConversation() const { return std::holds_alternative<CodexConversationReference>(form_); }
    bool isScopedCodexConversation() const { return std::holds_alternative<ScopedCodexThread>(form_); }
    bool isCursorTarget() const { return std::holds_alternative<CursorTargetReference>(form_); }
    bool isNativeSession() const { return std::holds_alternative<NativeSessionReference>(form_); }

    // Whether the key is in a form the system writes: a Codex conversation id that is a UUID, or
    // any of the other forms. An owner's text that is not is a conversation's name.
    bool isWellFormed() const;

    std::optional<ScopedCodexThread> scopedCodexConversation() const;
    std::optional<CursorTargetReference> cursorTarget() const;
    std::optional<NativeSessionReference> nativeSession() const;

private:
    ConversationRef(std::string key, Form form)
        : key_(std::move(key))
        , form_(std::move(form)) {}

    std::string key_;
    Form form_;
};

} // namespace corvane
