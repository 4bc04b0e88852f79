#pragma once

// Reading and appending of the two older continuation logs, shared by their types. Include it
// only in .cpp files: it brings in the JSON library.
#include "domain/json/Codec.hpp"
#include "storage/JsonLines.hpp"
#include "storage/SystemFileError.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::legacylog {

// Both logs hold dates as ISO 8601 texts with whole seconds.
inline const json::CodingOptions coding{json::DateForm::iso8601};

// Every record, newest line first; nothing when no file exists. A last line without its line
// feed is SystemFileError fileReadCorruptFile, and the first line that does not decode ends the
// read with the decoder's error.
template <class Record>
std::vector<Record> readStrictly(const std::filesystem::path& path) {
    const auto bytes = jsonlines::readThroughPath(path);
    if (!bytes)
        return {};
    if (jsonlines::endsWithIncompleteRecord(*bytes))
        throw SystemFileError(FileErrorCode::fileReadCorruptFile, path);
    std::vector<Record> records;
    for (const std::string_view line : jsonlines::records(*bytes))
        records.push_back(json::decodeText<Record>(line, coding));
    std::ranges::reverse(records);
    return records;
}

// Every record that decodes, newest line first; lines that do not decode, a torn last line
// among them, are skipped.
template <class Record>
std::vector<Record> readLeniently(const std::filesystem::path& path) {
    const auto bytes = jsonlines::readThroughPath(path);
    if (!bytes)
        return {};
    std::vector<Record> records;
    for (const std::string_view line : jsonlines::records(*bytes)) {
        try {
            records.push_back(json::decodeText<Record>(line, coding));
        } catch (const json::DecodingError&) {
        }
    }
    std::ranges::reverse(records);
    return records;
}

// Appends the line and a line feed at the end of the file, through its path, and flushes it.
// The folder (0700) and the file (0600) are created when missing; a file that cannot be created
// or opened is SystemFileError fileWriteUnknown.
void appendLine(const std::filesystem::path& path, std::string line);

// Encodes the record first, so a record without a JSON form touches nothing.
template <class Record>
void append(const std::filesystem::path& path, const Record& record) {
    appendLine(path, json::encodeText(record, {}, coding));
}

} // namespace corvane::legacylog
