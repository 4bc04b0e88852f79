#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexUsageLimitHit.hpp"
#include "domain/codex/RolloutLines.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Error.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/text/formats/TimeZone.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

// The read-only view of one Codex home folder's session logs: the live rollout files under
// "sessions", the archived ones under "archived_sessions" (one JSON-lines file per conversation,
// at any depth, named "rollout-…-<thread id>.jsonl") and the name index "session_index.jsonl".
//
// An immutable value that keeps nothing between calls: every operation reads the disk again,
// never writes, renames or locks a file, and reads in bounded pieces where a rollout may be
// large (a first line of about 1 MiB at most, a tail of 4 MiB). Operations block while they read,
// so callers run them off any thread that must stay responsive. Content that cannot be read as
// expected gives an absent or negative answer; damaged, half-written or missing files fail.
//
// The readers built on the store live in files of their own: usage-limit hits
// (CodexUsageLimitHit.cpp), the rollout thread state (CodexRolloutState.cpp), the thread lookups
// (CodexThreadLookups.cpp) and the recent allowance (CodexRecentAllowance.cpp).
class CodexSessionLogs {
public:
    class Failure;
    using ThreadNames = std::unordered_map<std::string, std::string>;
    // Whether a reader accepts the conversation that a rollout's "session_meta" payload describes
    // (see CodexConversationOrigin.hpp).
    using SessionFilter = bool (*)(const json::Json& session);

    explicit CodexSessionLogs(std::filesystem::path root)
        : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }

    // ---- The store

    // The thread's live rollout file: the first file below "sessions" whose name begins with
    // "rollout-" and ends with "-" + thread + ".jsonl". Fails with noSession, or with
    // archivedSession when only "archived_sessions" holds one.
    std::filesystem::path rolloutURL(std::string_view thread) const;
    // The name index, thread id to name; a later line for an id replaces an earlier one and lines
    // that are not usable are skipped. Read whole, in bounded pieces (CodexSessionIndex, which
    // readers that scan again and again keep to read only what changed). Fails with unreadable
    // when the index cannot be read.
    ThreadNames threadNames() const;
    // The ids whose index name equals `name` exactly, in ascending text order. Fails like
    // threadNames().
    std::vector<std::string> threadIDs(std::string_view name) const;
    // The bytes of the file's first line without its line feed; nothing for an empty file or a
    // first line longer than about 1 MiB (read in 16 KiB pieces, given up once more than
    // 1,048,575 bytes are held, so one of up to 1,048,575 + 16,384 bytes is still delivered).
    // Platform errors of opening and reading are thrown as they are.
    static std::optional<std::string> firstLine(const std::filesystem::path& file);
    // The non-empty lines of the file's last 4,194,304 bytes; the first one is usually the cut end
    // of a longer line once the file is larger. Fails with unreadable when the file does not end
    // with a line feed (Codex is still writing it), and with the platform's errors.
    static RolloutLines tailLines(const std::filesystem::path& file);

    // ---- Usage-limit hits (CodexUsageLimitHit.cpp)

    // Whether the last turn of a user's conversation (CodexConversationOrigin.hpp) stopped at a
    // usage limit, by its rollout, with the reset time that Codex's own quota snapshot of that
    // turn, or failing that its message, gives. Content
    // problems give no hit; file problems are thrown (those of firstLine and tailLines).
    static std::optional<CodexUsageLimitHit> usageLimitHit(const std::filesystem::path& rollout,
                                                           const text::TimeZone& zone);
    // usageLimitHit of the thread's live rollout (failing as rolloutURL does).
    std::optional<CodexUsageLimitHit> threadUsageLimitHit(const CodexConversationReference& thread,
                                                          const text::TimeZone& zone) const;

    // ---- Rollout thread state (CodexRolloutState.cpp)

    // The issue of a rollout that the reader does not accept.
    static constexpr std::string_view unsupportedOrigin = "Unsupported Codex session origin";

    // The conversation as its rollout shows it: latest turn, phase, user messages, final answer
    // and usage-limit stop. A rollout that `accepts` refuses comes back with `known` false and
    // unsupportedOrigin; one without evidence of a complete turn with `known` false too. Fails with
    // unreadable when the first line is missing or not a session record with an id that is a conversation
    // key, or a record line past the first of the tail does not parse; with the JSON layer's DecodingError
    // when the first line is not JSON; and with the tail's failures.
    static CodexThreadState rolloutState(const std::filesystem::path& rollout, SessionFilter accepts);
    // rolloutState for the user's conversations (CodexConversationOrigin::isUserConversation).
    static CodexThreadState state(const std::filesystem::path& rollout);
    // state() after checking that the first line is the "session_meta" record of `thread`
    // (otherwise unreadable).
    static CodexThreadState reconnectState(const std::filesystem::path& rollout, std::string_view thread);
    // reconnectState of the thread's live rollout (failing as rolloutURL does).
    CodexThreadState stateForDesktopReconnect(std::string_view thread) const;

    // ---- Owned command-line turn check (CodexOwnedTurnCheck.cpp)

    // Whether the command-line run that this system sent `message` with, in the conversation it
    // owns, verifiably stopped: the conversation's one rollout (live or archived, not compressed,
    // not reached through a link, of the current user, written by the supported command-line
    // version for "codex_exec") shows the workspace, a latest turn that carried exactly the
    // message and stopped within [after - 1 s, now + 1 s], and nothing in that turn but
    // conversation. Any doubt gives false (a conversation id that is not a UUID, without touching
    // the disk); fails when the file's attributes cannot be read, with firstLine's and tailLines'
    // errors, with the JSON layer's DecodingError for a first or tail line that is not JSON, and
    // with rolloutState's failures.
    bool ownedCLITurnStopped(std::string_view conversation, std::string_view workspace,
                             std::string_view message, Date after, Date now) const;

    // ---- Desktop reconnect states (CodexReconnectStates.cpp)

    // One state per rollout under "sessions" modified within the 8 days before `now` (and at most
    // 1 s after it), read with reconnectState, in ascending order of the files' paths: complete
    // and consistent, or a failure. The tree is walked by each entry's own status: a symbolic
    // link, an entry of another user, a folder more than 16 levels deep, more than 20,000 entries,
    // more than 500 recent rollouts, a recent rollout that is not a regular ".jsonl" file or whose
    // name does not end in a thread id, or a second file of one thread fail with unreadable and
    // that path; so does a missing "sessions" folder. The walk is repeated after the reading
    // (`beforeRecheck` runs just before it; nothing unless given) and any change of a file's
    // device, inode, size or modification time fails with unreadable and the "sessions" path. A
    // folder that cannot be listed fails with the platform's error.
    std::vector<CodexThreadState>
    desktopReconnectStates(Date now, const std::function<void()>& beforeRecheck = {}) const;

    // ---- Thread lookups (CodexThreadLookups.cpp); these read the whole rollout

    // state() of the thread's live rollout (failing as rolloutURL does).
    CodexThreadState threadState(std::string_view thread) const;
    // The latest reset among the exhausted windows (used at least 100 %) of the newest quota
    // snapshot that has a window at all; nothing when none of its windows is exhausted.
    std::optional<Date> usageLimitResetsAt(std::string_view thread) const;
    // Whether the newest turn start that the rollout records lies at or after `since`.
    bool startedTurn(std::string_view thread, Date since) const;

    // ---- Recent allowance (CodexRecentAllowance.cpp)

    // The subscription allowance that the desktop app's quota snapshots of the last 60 seconds
    // show, newest snapshot per limit id. Fails with unreadable when "sessions" cannot be
    // enumerated, with tailLines' failures, and with Refusal (unavailable) when no
    // snapshot is recent enough or a kept one cannot be vouched for.
    WorkAllowance recentAllowance(Date now) const;

private:
    std::filesystem::path root_;
};

// A failure of the session-log store. what() is the sentence shown to the user; two failures are
// equal when their kind and their payload (a thread id or a path) are.
class CodexSessionLogs::Failure : public Error {
public:
    enum class Kind {
        noSession,       // no rollout file for the thread
        archivedSession, // only an archived rollout file for the thread
        unreadable,      // a file or folder that cannot be read as it must be
    };

    static Failure noSession(const std::string& thread);
    static Failure archivedSession(const std::string& thread);
    static Failure unreadable(const std::filesystem::path& path);

    Kind kind() const { return kind_; }
    // The thread id, or the path of the file or folder.
    const std::string& payload() const { return payload_; }

    friend bool operator==(const Failure& a, const Failure& b) {
        return a.kind_ == b.kind_ && a.payload_ == b.payload_;
    }

private:
    Failure(Kind kind, std::string payload, const std::string& message)
        : Error(message)
        , kind_(kind)
        , payload_(std::move(payload)) {}

    Kind kind_;
    std::string payload_;
};

} // namespace corvane
