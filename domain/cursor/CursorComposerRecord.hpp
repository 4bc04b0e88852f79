#pragma once

#include "domain/cursor/JsonTextMember.hpp"
#include "domain/json/Json.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace corvane {

// One row of the desktop app's "composerHeaders" table: the JSON object Cursor keeps for each
// conversation, read by the targeting and session readers alike.
class CursorComposerRecord {
public:
    // Parses a row's "value" column; a parse error passes through as json::DecodingError.
    // Nothing when the value is not an object.
    static std::optional<CursorComposerRecord> parse(std::string_view value);

    // The "composerId" text as stored.
    std::optional<std::string> composerID() const { return textMember(record_, "composerId"); }
    // Whether "isDraft" is the truth value true.
    bool isDraft() const;
    // Whether "agentLocation" is an object whose "type" is exactly "local".
    bool isLocal() const;
    // The "id" text of the "workspaceIdentifier" object.
    std::optional<std::string> workspaceID() const;
    // The text member of the record.
    std::optional<std::string> text(std::string_view key) const { return textMember(record_, key); }

private:
    explicit CursorComposerRecord(json::Json record)
        : record_(std::move(record)) {}

    json::Json record_;
};

} // namespace corvane
