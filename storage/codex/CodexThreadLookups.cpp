#include "domain/codex/RolloutRecord.hpp"
#include "platform/files/FileError.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>

namespace corvane {

namespace fs = std::filesystem;
using rollout::Json;

namespace {

// The payloads of one event type in a thread's whole rollout (not only its last 4 MiB), read
// from the newest record back. A line counts when it holds the quoted type, parses, and its
// payload's "type" is that type, whatever the record's own type.
class EventPayloads {
public:
    EventPayloads(const CodexSessionLogs& logs, std::string_view thread, std::string_view type)
        : marker_("\"" + std::string(type) + "\"")
        , type_(type) {
        const fs::path rolloutPath = logs.rolloutURL(thread);
        try {
            RolloutFile file(rolloutPath);
            lines_ = RolloutLines(file.readToEnd());
        } catch (const platform::FileError&) {
            throw CodexSessionLogs::Failure::unreadable(rolloutPath);
        }
    }

    // The newest payload for which `accept` holds, handed to it; false when there is none.
    template <class Accept>
    bool newest(Accept&& accept) const {
        for (std::size_t index = lines_.size(); index-- > 0;) {
            const std::string_view line = lines_[index];
            if (!rollout::contains(line, marker_))
                continue;
            const auto record = rollout::parsedObject(line);
            const Json* payload = record ? rollout::objectMember(*record, "payload") : nullptr;
            if (payload && rollout::textMemberIs(*payload, "type", type_) && accept(*payload))
                return true;
        }
        return false;
    }

private:
    std::string marker_;
    std::string type_;
    RolloutLines lines_;
};

} // namespace

CodexThreadState CodexSessionLogs::threadState(std::string_view thread) const {
    return state(rolloutURL(thread));
}

std::optional<Date> CodexSessionLogs::usageLimitResetsAt(std::string_view thread) const {
    std::optional<Date> latest;
    EventPayloads(*this, thread, "token_count").newest([&](const Json& payload) {
        const Json* rateLimits = rollout::objectMember(payload, "rate_limits");
        if (!rateLimits)
            return false;
        bool snapshot = false;
        for (const char* key : {"primary", "secondary"}) {
            const Json* window = rollout::objectMember(*rateLimits, key);
            if (!window)
                continue;
            snapshot = true;
            const auto used = rollout::numberMember(*window, "used_percent");
            const auto resetsAt = rollout::numberMember(*window, "resets_at");
            if (used && *used >= 100 && resetsAt)
                latest =
                    std::max(latest.value_or(rollout::unixDate(*resetsAt)), rollout::unixDate(*resetsAt));
        }
        // Older snapshots count only while none with a window has been met.
        return snapshot;
    });
    return latest;
}

bool CodexSessionLogs::startedTurn(std::string_view thread, Date since) const {
    std::optional<double> startedAt;
    EventPayloads(*this, thread, "task_started").newest([&](const Json& payload) {
        startedAt = rollout::numberMember(payload, "started_at");
        return startedAt.has_value();
    });
    return startedAt && *startedAt >= since.unixSeconds();
}

} // namespace corvane
