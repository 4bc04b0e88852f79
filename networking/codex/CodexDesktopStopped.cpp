// CodexDesktopStop::stopped: whether a turn of a desktop conversation verifiably ended, from the
// conversation's rollout file.
#include "domain/codex/CodexConversationOrigin.hpp"
#include "domain/codex/CodexDesktopStopRules.hpp"
#include "domain/codex/CodexPatchLifecycle.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/codex/RolloutRecord.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/Json.hpp"
#include "domain/json/JsonText.hpp"
#include "networking/codex/CodexDesktopStop.hpp"
#include "networking/codex/RolloutFile.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"
#include "platform/files/DescriptorIO.hpp"
#include "platform/files/FileDescriptor.hpp"
#include "platform/files/FileError.hpp"
#include "platform/files/OwnedFile.hpp"
#include "platform/files/WorkspaceContainment.hpp"

#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;
using json::Json;

namespace {

constexpr std::size_t folderEntryLimit = 100000;
constexpr std::uint64_t fileSizeLimit = 4 * 1024 * 1024;
// The header line has to end within this first part: stopped() answers false when it finds no
// newline there.
constexpr std::size_t headerReadSize = 1024 * 1024;

std::string lowercased(std::string_view text) {
    // The cast to unsigned char matters because tolower is undefined for the negative values a
    // plain char can hold.
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Device and inode tell whether it is the same file; size and modification time tell whether it
// was written to. Access time is left out because reading the file may itself change it.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The one rollout of the conversation under "sessions" and "archived_sessions"; nothing when there
// is none, more than one, or a folder holds more entries than are searched.
std::optional<fs::path> uniqueRollout(const fs::path& root, const std::string& conversation) {
    const std::string suffix = "-" + lowercased(conversation) + ".jsonl";
    // Compressed logs are collected too, so a plain log beside a compressed one counts as two
    // matches and gives nothing. A lone compressed log is dropped below, as its extension is
    // ".zst".
    const std::string compressed = suffix + ".zst";
    std::vector<fs::path> matches;
    for (const char* folder : {"sessions", "archived_sessions"}) {
        std::size_t entries = 0;
        bool tooMany = false;
        walkFolder(root / folder, [&](const fs::path& entry) {
            // The count starts anew for each folder and includes entries that do not match. Entry
            // 100001 voids the whole search, since a second match could lie among the entries not
            // looked at.
            if (++entries > folderEntryLimit) {
                tooMany = true;
                return false;
            }
            const std::string name = lowercased(entry.filename().string());
            if (name.ends_with(suffix) || name.ends_with(compressed))
                matches.push_back(entry);
            return true;
        });
        if (tooMany)
            return std::nullopt;
    }
    if (matches.size() != 1 || matches.front().extension() != ".jsonl" ||
        platform::leadsThroughSymbolicLink(matches.front()))
        return std::nullopt;
    return matches.front();
}

// The opened rollout of the conversation; nothing when it is not a non-empty regular file of the
// user within the size limit.
std::optional<platform::OpenedOwnedFile> openRollout(const fs::path& rollout) {
    std::optional<platform::OpenedOwnedFile> opened;
    try {
        opened =
            platform::openOwnedFile(rollout, {.owner = platform::realUserID(), .maximumSize = fileSizeLimit});
    } catch (const platform::FileError& error) {
        if (error.unopened())
            throw;
        return std::nullopt;
    }
    if (!opened)
        throw platform::FileError("open", rollout,
                                  std::make_error_code(std::errc::no_such_file_or_directory));
    if (opened->status.st_size < 1)
        return std::nullopt;
    return opened;
}

// The walk over the rollout's records, first to last, that looks for the target turn's
// completion with nothing but token accounting after it.
class StopWalk {
public:
    StopWalk(const std::string& conversation, const std::string& turn, const std::string& workspace, Date now)
        : conversation_(lowercased(conversation))
        , turn_(turn)
        , workspace_(platform::workspaceFolder(workspace))
        , now_(now) {}

    // False as soon as a record disqualifies the log.
    bool record(const Json& record);
    // A completion alone is not enough: no turn may be open and the patch lifecycle must have
    // nothing pending when the log ends.
    bool stopped() const { return completed_ && !openTurn_ && lifecycle_.isIdle(); }

private:
    struct OpenTurn {
        std::string id;
        std::string root;
    };

    bool admitted(const std::string& type, const Json& payload);
    bool evidence(const std::string& type, const Json& payload);
    bool eventEvidence(const std::string& kind, const Json& payload);
    // Both ids must equal the target, so a turn that runs under another root does not count.
    bool isTargetTurn(const Json& payload) const {
        return rollout::textMemberIs(payload, "turn_id", turn_) &&
               rollout::textMemberIs(payload, "root_turn_id", turn_);
    }

    std::string conversation_; // in lower case
    std::string turn_;
    WorkspaceFolder workspace_;
    Date now_;
    // The turn now running, whichever it is. Set and cleared by admitted(), while the fields below
    // are kept by evidence().
    std::optional<OpenTurn> openTurn_;
    // Follows the latest task_started and stays true after the target completes, so that later
    // records still meet the completed_ check.
    bool inTargetTurn_ = false;
    bool userInputSeen_ = false;
    std::optional<Date> startedAt_;
    bool completed_ = false;
    CodexPatchLifecycle lifecycle_;
};

bool StopWalk::record(const Json& record) {
    const std::string* type = record.is_object() ? rollout::textMember(record, "type") : nullptr;
    const Json* payload = record.is_object() ? rollout::objectMember(record, "payload") : nullptr;
    if (!type || !payload)
        return false;
    // Tools are declared before the lifecycle observes anything of this record. The record is not
    // used up by it and still goes through the stages below.
    if (*type == "response_item" && rollout::textMemberIs(*payload, "type", "additional_tools") &&
        !lifecycle_.declareTools(*payload))
        return false;
    // Taken before admitted() changes it: a task_complete is observed with the turn it closes
    // still open, a task_started with the state before it.
    const std::optional<std::string> openTurnID = openTurn_ ? std::optional(openTurn_->id) : std::nullopt;
    // The test is for the presence of an answer, not its value. A record the lifecycle answers for
    // skips both stages, and its false ends the walk.
    if (const std::optional<bool> taken =
            lifecycle_.observe(*type, *payload, conversation_, openTurnID, workspace_))
        return *taken;
    return admitted(*type, *payload) && evidence(*type, *payload);
}

// Stage one: the record is of a kind the check knows and fits the turn structure.
bool StopWalk::admitted(const std::string& type, const Json& payload) {
    if (type == "response_item") {
        // Such an output passes here only for create_thread without a call_id, and evidence()
        // still refuses it inside the target turn.
        const std::string* kind = rollout::textMember(payload, "type");
        if (kind && *kind == "function_call_output")
            return rollout::textMemberIs(payload, "name", "create_thread") &&
                   rollout::textMemberIs(payload, "namespace", "codex_app") &&
                   !rollout::member(payload, "call_id");
        return kind && (*kind == "message" || *kind == "reasoning" || *kind == "additional_tools");
    }
    if (type != "event_msg")
        return type == "session_meta" || type == "turn_context" || type == "world_state" ||
               type == "token_usage_record";

    const std::string* kind = rollout::textMember(payload, "type");
    if (!kind)
        return false;
    if (*kind == "task_started") {
        const std::string* id = rollout::textMember(payload, "turn_id");
        const std::string* root = rollout::textMember(payload, "root_turn_id");
        // Turns may not overlap: a start of B before A has completed disqualifies the log, as does
        // a start while a patch is pending.
        if (openTurn_ || !lifecycle_.isIdle() || !id || !root)
            return false;
        openTurn_ = OpenTurn{*id, *root};
        return true;
    }
    if (*kind == "task_complete") {
        // The completion has to name the same turn and root as the start, even for turns other
        // than the target.
        if (!lifecycle_.isIdle() || !openTurn_ || !rollout::textMemberIs(payload, "turn_id", openTurn_->id) ||
            !rollout::textMemberIs(payload, "root_turn_id", openTurn_->root))
            return false;
        openTurn_.reset();
        return true;
    }
    if (*kind == "item_completed") {
        const Json* item = rollout::objectMember(payload, "item");
        if (!item)
            return false;
        const std::string* itemType = rollout::textMember(*item, "type");
        if (!itemType)
            return false;
        if (*itemType == "Reasoning" || *itemType == "AgentMessage")
            return true;
        if (*itemType == "FunctionCallOutput")
            return rollout::textMemberIs(*item, "name", "create_thread") &&
                   rollout::textMemberIs(*item, "namespace", "codex_app");
        // A user message counts only inside an open turn, and its thread and turn ids must match
        // the conversation and that turn.
        if (*itemType == "UserMessage")
            return openTurn_ && rollout::textMemberIs(payload, "thread_id", conversation_) &&
                   rollout::textMemberIs(payload, "turn_id", openTurn_->id) &&
                   CodexDesktopStopRules::isClientUserMessage(*item);
        return false;
    }
    static constexpr std::array<std::string_view, 5> plain{"user_message", "token_count", "agent_message",
                                                           "agent_reasoning", "thread_settings_applied"};
    // A kind found neither here nor above ends the walk with false, even outside the target turn,
    // so an unknown record never passes as harmless.
    return std::ranges::find(plain, *kind) != plain.end();
}

// Stage two: what the record says of the target turn.
bool StopWalk::evidence(const std::string& type, const Json& payload) {
    // Other turns may have any context before the target completes. After the completion a context
    // disqualifies the log, since it is not token accounting.
    if (type == "turn_context") {
        if (completed_)
            return false;
        return !inTargetTurn_ || isTargetTurn(payload);
    }
    const std::string* kind = rollout::textMember(payload, "type");
    if (type == "event_msg" && kind && *kind == "task_started") {
        const auto started = rollout::numberMember(payload, "started_at");
        // A start without a time is accepted here, but leaves startedAt_ empty, and the target's
        // completion is then refused.
        startedAt_ = started ? std::optional(CodexDesktopStopRules::date(*started)) : std::nullopt;
        inTargetTurn_ = rollout::textMemberIs(payload, "turn_id", turn_);
        if (inTargetTurn_ && !rollout::textMemberIs(payload, "root_turn_id", turn_))
            return false;
        // Any new turn withdraws an earlier completion. If A completes and B then starts,
        // completed_ stays false through B's own completion, so A is not reported as stopped.
        completed_ = false;
        userInputSeen_ = false;
        return true;
    }
    // Records before the first turn or in other turns only had to be admitted. The session_meta
    // header passes here, while one inside the target turn is refused below.
    if (!inTargetTurn_)
        return true;
    // Only the token_count event is let through; a token_usage_record at this point disqualifies
    // the log. A task_started never gets this far, as it returned above.
    if (completed_)
        return type == "event_msg" && kind && *kind == "token_count";

    if (type == "response_item") {
        if (kind && *kind == "message") {
            const std::string* role = rollout::textMember(payload, "role");
            if (!role ||
                (*role != "user" && *role != "assistant" && *role != "developer" && *role != "system"))
                return false;
            // Only the user role counts as input. Messages of the other three roles pass but
            // cannot support a completion.
            userInputSeen_ = userInputSeen_ || *role == "user";
            return true;
        }
        if (kind && *kind == "reasoning")
            return true;
        if (kind && *kind == "additional_tools") {
            // An empty list passes; more than 32 tools, or one that is not a namespace, does not.
            const Json* tools = rollout::member(payload, "tools");
            if (!rollout::textMemberIs(payload, "role", "developer") || !tools || !tools->is_array() ||
                tools->size() > 32)
                return false;
            return std::ranges::all_of(*tools, [](const Json& tool) {
                return tool.is_object() && rollout::textMemberIs(tool, "type", "namespace");
            });
        }
        return false;
    }
    if (type == "world_state") {
        // The flag may be true or false, but it has to be a boolean, with a state object beside
        // it.
        const Json* full = rollout::member(payload, "full");
        return full && full->is_boolean() && rollout::objectMember(payload, "state");
    }
    if (type == "token_usage_record")
        return rollout::textMemberIs(payload, "thread_id", conversation_) && isTargetTurn(payload);
    if (type == "session_meta")
        return false;
    return kind && eventEvidence(*kind, payload);
}

bool StopWalk::eventEvidence(const std::string& kind, const Json& payload) {
    if (kind == "task_complete") {
        const auto finished = rollout::numberMember(payload, "completed_at");
        // Input must come before the completion in the log, as a user_message event or a message
        // with the user role. A completed UserMessage item does not set the flag.
        if (!userInputSeen_ || !isTargetTurn(payload) || !startedAt_ || !finished)
            return false;
        const Date completion = CodexDesktopStopRules::date(*finished);
        // A completion equal to the start passes and an earlier one fails. Beyond now_, only an
        // advance of 1 is tolerated.
        if (completion < *startedAt_ || completion > now_.advanced(1))
            return false;
        completed_ = true;
        return true;
    }
    if (kind == "user_message") {
        userInputSeen_ = true;
        return true;
    }
    if (kind == "token_count" || kind == "agent_message" || kind == "agent_reasoning")
        return true;
    if (kind == "thread_settings_applied")
        return rollout::textMemberIs(payload, "thread_id", conversation_) &&
               rollout::objectMember(payload, "thread_settings");
    if (kind == "item_completed") {
        const Json* item = rollout::objectMember(payload, "item");
        const std::string* itemType = item ? rollout::textMember(*item, "type") : nullptr;
        // Unlike the completion, an item need not name its root turn; thread and turn are enough.
        return rollout::textMemberIs(payload, "thread_id", conversation_) &&
               rollout::textMemberIs(payload, "turn_id", turn_) && itemType &&
               (*itemType == "Reasoning" || *itemType == "AgentMessage" || *itemType == "UserMessage");
    }
    return false;
}

// The first record describes this user's conversation of the Codex product, written by a supported
// command-line version, working in the workspace.
bool isHeader(const Json& header, const std::string& conversation, const std::string& workspace) {
    const Json* payload = header.is_object() ? rollout::objectMember(header, "payload") : nullptr;
    if (!payload || !rollout::textMemberIs(header, "type", "session_meta"))
        return false;
    const std::string* id = rollout::textMember(*payload, "id");
    const std::string* version = rollout::textMember(*payload, "cli_version");
    const std::string* cwd = rollout::textMember(*payload, "cwd");
    // Ids are compared without letter case, the version as exact text, and folders after both are
    // normalised. A header without a version fails, because no version is not supported.
    return id && lowercased(*id) == lowercased(conversation) &&
           CodexConversationOrigin::product(*payload) == AgentProduct::codex &&
           CodexDesktopStopRules::supportsHistoryCLI(version ? std::optional(*version) : std::nullopt) &&
           cwd && CodexDesktopStop::normalisedPath(*cwd) == CodexDesktopStop::normalisedPath(workspace);
}

} // namespace

std::string CodexDesktopStop::normalisedPath(std::string_view path) {
    return platform::canonicalPath(platform::standardisedPath(std::filesystem::path(path)).string());
}

bool CodexDesktopStop::stopped(const std::string& conversation, const std::string& turn,
                               const std::string& workspace, Date now) const {
    // Text that is not a UUID ends here, before it becomes part of the file name searched for.
    if (!Uuid::parse(conversation) || !Uuid::parse(turn))
        return false;
    const std::optional<fs::path> rollout = uniqueRollout(root, conversation);
    if (!rollout)
        return false;

    const std::optional<platform::OpenedOwnedFile> rolloutFile = openRollout(*rollout);
    if (!rolloutFile)
        return false;
    // Both references point into rolloutFile, which must stay alive to the end. The status is the
    // one from opening, kept for the comparison after the walk.
    const platform::FileDescriptor& file = rolloutFile->file;
    const struct stat& opened = rolloutFile->status;

    // The header is judged on its own first, so a log of another conversation or workspace is
    // refused before it is read in full.
    const std::string head = platform::readAt(file, 0, headerReadSize, *rollout);
    const std::size_t firstEnd = head.find('\n');
    if (firstEnd == std::string::npos ||
        !isHeader(json::parse(std::string_view(head).substr(0, firstEnd)), conversation, workspace))
        return false;
    // Runs between the two reads when set, so a change to the file made at this moment is met by
    // the checks below.
    if (afterHeaderRead)
        afterHeaderRead();

    // One byte more than the limit tells a file that grew past it.
    std::string bytes = platform::readAt(file, 0, fileSizeLimit + 1, *rollout);
    // A last line without its newline may still be in the middle of being written, so the log is
    // refused rather than read in part.
    if (bytes.size() > fileSizeLimit || bytes.empty() || bytes.back() != '\n')
        return false;
    const RolloutLines lines = CodexDesktopStopRules::records(std::move(bytes));
    StopWalk walk(conversation, turn, workspace, now);
    // The walk begins with the header line again, and the first refused record settles the answer.
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (!walk.record(json::parse(lines[index])))
            return false;
    }

    struct stat linked {};
    // Must come after the reading. The descriptor's present status shows a write made meanwhile;
    // lstat on the path shows that the name now leads to another file or to a link, which it does
    // not follow.
    if (::lstat(rollout->c_str(), &linked) != 0 || !sameStatus(opened, platform::statusOf(file, *rollout)) ||
        !sameStatus(opened, linked))
        return false;
    return walk.stopped();
}

} // namespace corvane
