#include "domain/cursor/CursorDesktopTargeting.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorDesktopControls.hpp"
#include "domain/text/Text.hpp"

#include <algorithm>

namespace corvane {
namespace {

constexpr std::size_t maximumDOMIdentifierLength = 512; // UTF-16 code units
constexpr std::string_view uuidShape = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool hasUuidShapeAt(std::string_view text, std::size_t offset) {
    if (text.size() - offset < uuidShape.size())
        return false;
    for (std::size_t index = 0; index < uuidShape.size(); ++index) {
        const char c = text[offset + index];
        if (uuidShape[index] == '-' ? c != '-' : !isHexDigit(c))
            return false;
    }
    return true;
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view text) {
    return std::ranges::find(list, text) != list.end();
}

// The one UUID written inside a DOM identifier: a UUID shape of hexadecimal digits of either case
// neither preceded nor followed by a further hexadecimal digit. Nothing when there is none or more
// than one, or when the identifier is too long to search. Such shapes never overlap (a shape's
// hyphens and its neighbouring digits rule out a second one starting inside it), and hexadecimal
// digits are ASCII, so a scan over the UTF-8 bytes finds exactly the shapes a scan over code
// points would.
std::optional<std::string> conversationIDInside(std::string_view domIdentifier) {
    if (text::utf16Length(domIdentifier) > maximumDOMIdentifierLength)
        return std::nullopt;
    std::optional<std::string_view> found;
    for (std::size_t offset = 0; offset < domIdentifier.size(); ++offset) {
        if (offset > 0 && isHexDigit(domIdentifier[offset - 1]))
            continue;
        if (!hasUuidShapeAt(domIdentifier, offset))
            continue;
        const std::size_t after = offset + uuidShape.size();
        if (after < domIdentifier.size() && isHexDigit(domIdentifier[after]))
            continue;
        if (found)
            return std::nullopt;
        found = domIdentifier.substr(offset, uuidShape.size());
    }
    if (!found)
        return std::nullopt;
    return Uuid::parse(*found)->lowercaseText();
}

} // namespace

std::string CursorDesktopTargeting::controlLabel(const std::optional<std::string>& title,
                                                 const std::optional<std::string>& description) {
    if (title && !text::trimmed(*title).empty())
        return *title;
    return description.value_or(std::string());
}

std::optional<std::string>
CursorDesktopTargeting::conversationID(const std::optional<std::string>& identifier) {
    if (!identifier)
        return std::nullopt;
    const std::optional<Uuid> uuid = Uuid::parse(*identifier);
    if (!uuid)
        return std::nullopt;
    return uuid->lowercaseText();
}

std::optional<std::string> CursorDesktopTargeting::selectedConversationID(
    const std::optional<std::string>& role, bool selected, const std::optional<std::string>& identifier,
    const std::optional<std::string>& domIdentifier, const std::optional<std::string>& cursorVersion) {
    if (!selected || !contains(selectableRoles, role.value_or(std::string())))
        return std::nullopt;
    const bool knownVersion =
        CursorDesktopControls::isQualifiedVersion(cursorVersion.value_or(std::string()));
    if (identifier) {
        std::optional<std::string> conversation = conversationID(identifier);
        if (!conversation)
            return std::nullopt;
        if (domIdentifier && knownVersion && conversationIDInside(*domIdentifier) != conversation) {
            return std::nullopt;
        }
        return conversation;
    }
    if (knownVersion && role == "AXRadioButton" && domIdentifier)
        return conversationIDInside(*domIdentifier);
    return std::nullopt;
}

bool CursorDesktopTargeting::confirms(std::string_view conversationID,
                                      const std::vector<std::optional<std::string>>& selectedIdentifiers) {
    if (selectedIdentifiers.size() != 1 || !selectedIdentifiers.front())
        return false;
    const std::optional<Uuid> expected = Uuid::parse(conversationID);
    const std::optional<Uuid> selected = Uuid::parse(*selectedIdentifiers.front());
    return expected && selected && *expected == *selected;
}

} // namespace corvane
