/*
 * Parses a JSON text into a record only when its root is an object, then answers questions about
 * that object, where a missing or wrongly typed outer member gives false or nothing.
 */
#include "domain/cursor/CursorComposerRecord.hpp"

#include "domain/json/JsonText.hpp"

namespace corvane {

std::optional<CursorComposerRecord> CursorComposerRecord::parse(std::string_view value) {
    json::Json record = json::parse(value);
    if (!record.is_object())
        return std::nullopt;
    return CursorComposerRecord(std::move(record));
}

bool CursorComposerRecord::isDraft() const {
    const auto found = record_.find("isDraft");
    // A value such as 1 or the text "true" gives false, since the boolean check stops before
    // get<bool>() is reached.
    return found != record_.end() && found->is_boolean() && found->get<bool>();
}

bool CursorComposerRecord::isLocal() const {
    const auto location = record_.find("agentLocation");
    return location != record_.end() && location->is_object() && textMember(*location, "type") == "local";
}

std::optional<std::string> CursorComposerRecord::workspaceID() const {
    const auto workspace = record_.find("workspaceIdentifier");
    if (workspace == record_.end() || !workspace->is_object())
        return std::nullopt;
    return textMember(*workspace, "id");
}

} // namespace corvane
