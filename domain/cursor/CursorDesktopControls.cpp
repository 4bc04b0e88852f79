/*
 * Exact, case-sensitive lookups in the header's fixed lists: a version or label that differs by
 * one character is refused, and an absent send text fails before it is read.
 */
#include "domain/cursor/CursorDesktopControls.hpp"

#include <algorithm>

namespace corvane {

bool CursorDesktopControls::isQualifiedVersion(std::string_view version) {
    return std::ranges::find(qualifiedVersions, version) != qualifiedVersions.end();
}

bool CursorDesktopControls::isStopLabel(std::string_view label) {
    return std::ranges::find(stopLabels, label) != stopLabels.end();
}

bool CursorDesktopControls::isSendLabel(const std::optional<std::string>& text) {
    return text && std::ranges::find(sendLabels, *text) != sendLabels.end();
}

} // namespace corvane
