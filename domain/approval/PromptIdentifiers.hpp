#pragma once

#include <functional>
#include <string>

namespace corvane {

// Names one prompt source. Any text is a valid id; it is written to JSON as a bare string.
struct SourceID {
    std::string rawValue;

    static const SourceID hooks;
    static const SourceID iTermScreens;
    static const SourceID cursorScreens;
    static const SourceID cursorDesktop;
    static const SourceID codexDesktop;
    static const SourceID claudeDesktop;

    friend bool operator==(const SourceID&, const SourceID&) = default;
};

inline const SourceID SourceID::hooks{"hooks"};
inline const SourceID SourceID::iTermScreens{"iterm.screens"};
inline const SourceID SourceID::cursorScreens{"cursor.iterm.screens"};
inline const SourceID SourceID::cursorDesktop{"cursor.accessibility"};
inline const SourceID SourceID::codexDesktop{"codex.accessibility"};
inline const SourceID SourceID::claudeDesktop{"claude.accessibility"};

// The identity of one prompt. Each source forms its ids so that the same prompt seen again gets
// the same id and two prompts never share one; the scheduler follows prompts by it.
struct PromptID {
    std::string rawValue;

    friend bool operator==(const PromptID&, const PromptID&) = default;
};

} // namespace corvane

template <>
struct std::hash<corvane::SourceID> {
    std::size_t operator()(const corvane::SourceID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};

template <>
struct std::hash<corvane::PromptID> {
    std::size_t operator()(const corvane::PromptID& id) const noexcept {
        return std::hash<std::string>{}(id.rawValue);
    }
};
