#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The rules for reading which Cursor desktop chat a control of Cursor's window stands for. Every
// conversation id given back is a UUID in its 8-4-4-4-12 form with lower-case digits; every
// doubtful case gives nothing (or false).
struct CursorDesktopTargeting {
    // Roles of the controls that can show a chat as selected.
    static constexpr std::array<std::string_view, 3> selectableRoles{"AXTab", "AXRadioButton", "AXRow"};

    // The title, untrimmed, when it has more than whitespace; otherwise the description (even a
    // blank one), otherwise the empty text.
    static std::string controlLabel(const std::optional<std::string>& title,
                                    const std::optional<std::string>& description);

    // The identifier's UUID (either case) in lower case, or nothing.
    static std::optional<std::string> conversationID(const std::optional<std::string>& identifier);

    // The chat a selected tab, radio button or row stands for. With an identifier, its UUID,
    // which on a known version must also be the one UUID inside a DOM identifier when there is
    // one. Without an identifier, only a selected radio button on a known version names a chat,
    // by the one UUID inside its DOM identifier.
    static std::optional<std::string> selectedConversationID(const std::optional<std::string>& role,
                                                             bool selected,
                                                             const std::optional<std::string>& identifier,
                                                             const std::optional<std::string>& domIdentifier,
                                                             const std::optional<std::string>& cursorVersion);

    // Whether exactly one control is selected and it names the conversation (either case).
    static bool confirms(std::string_view conversationID,
                         const std::vector<std::optional<std::string>>& selectedIdentifiers);
};

} // namespace corvane
