#pragma once

// A temporary Codex home for the session-log tests: rollouts copied from tests/fixtures/codex or
// written by the test, filed as Codex files them ("sessions/2025/09/05/rollout-…-<id>.jsonl"),
// and small builders of rollout records.

#include "domain/core/Date.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace corvane::testing {

namespace fs = std::filesystem;
using json::Json;

// The thread of every fixture's "session_meta" record.
inline const std::string fixtureThread = "0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b";

// 2025-09-05T14:00:00Z, when the fixtures' usage-limit failure was logged.
inline constexpr double failureUnixSeconds = 1757080800;

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

inline std::string fixture(std::string_view name) {
    const std::string content = readText(corvane::testing::fixturesFolder() / "codex" / name);
    EXPECT_FALSE(content.empty()) << "missing fixture " << name;
    return content;
}

// The text with every occurrence of `from` replaced by `to`.
inline std::string replacing(std::string text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One rollout line: the envelope around a payload.
inline std::string record(std::string_view timestamp, std::string_view type, Json payload) {
    Json line = Json::object();
    line["timestamp"] = timestamp;
    line["type"] = type;
    line["payload"] = std::move(payload);
    return json::write(line) + "\n";
}

inline std::string event(std::string_view timestamp, Json payload) {
    return record(timestamp, "event_msg", std::move(payload));
}

inline std::string sessionMeta(std::string_view thread, std::string_view originator,
                               Json extra = Json::object()) {
    Json payload = {{"id", thread}, {"cwd", "/Users/sam/src/atlas"}, {"originator", originator}};
    payload.update(extra);
    return record("2025-09-05T13:00:00.000Z", "session_meta", std::move(payload));
}

inline std::string tokenCount(std::string_view timestamp, Json rateLimits) {
    return event(timestamp,
                 {{"type", "token_count"}, {"info", nullptr}, {"rate_limits", std::move(rateLimits)}});
}

// A quota window of a "rate_limits" object.
inline Json window(double usedPercent, double resetsAt) {
    return {{"used_percent", usedPercent}, {"window_minutes", 300}, {"resets_at", resetsAt}};
}

// The internet date-time of a Unix time, with milliseconds as Codex writes them.
inline std::string timestamp(Date date) {
    const double seconds = date.unixSeconds();
    const double whole = std::floor(seconds);
    std::string text = Date::fromUnixSeconds(whole).iso8601();
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03d",
                  static_cast<int>(std::lround((seconds - whole) * 1000)));
    return text.insert(text.size() - 1, fraction);
}

class CodexHome {
public:
    enum class Area { live, archived };

    const fs::path& root() const { return folder_.path(); }
    CodexSessionLogs logs() const { return CodexSessionLogs(root()); }

    // A rollout of the thread with the given content, under "sessions" or "archived_sessions".
    fs::path write(std::string_view thread, std::string_view content, Area area = Area::live,
                   std::string_view extension = ".jsonl") const {
        const fs::path folder =
            root() / (area == Area::live ? "sessions" : "archived_sessions") / "2025/09/05";
        fs::create_directories(folder);
        const fs::path file =
            folder / ("rollout-2025-09-05T13-00-00-" + std::string(thread) + std::string(extension));
        writeFile(file, content);
        return file;
    }

    // A fixture rollout filed for `thread`, its session record naming that thread.
    fs::path install(std::string_view name, std::string_view thread = fixtureThread,
                     Area area = Area::live) const {
        return write(thread, replacing(fixture(name), fixtureThread, thread), area);
    }

    void writeIndex(std::string_view content) const { writeFile(root() / "session_index.jsonl", content); }

    static void writeFile(const fs::path& file, std::string_view content) {
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << content;
    }

    static void append(const fs::path& file, std::string_view content) {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << content;
    }

    // Sets the file's modification time, to the nanosecond.
    static void setModified(const fs::path& file, Date date) {
        const double seconds = date.unixSeconds();
        const double whole = std::floor(seconds);
        const timespec times[2] = {
            {0, UTIME_OMIT},
            {static_cast<time_t>(whole), static_cast<long>(std::lround((seconds - whole) * 1e9))}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
    }

private:
    TemporaryDirectory folder_;
};

// The sentence of what the call threw, or "" when it returned.
inline std::string sentenceOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

} // namespace corvane::testing
