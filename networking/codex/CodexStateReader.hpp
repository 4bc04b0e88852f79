#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "platform/async/Actor.hpp"
#include "platform/files/FileStamp.hpp"
#include "platform/files/FolderWatch.hpp"
#include "storage/codex/CodexSessionIndex.hpp"
#include "storage/codex/RolloutFolders.hpp"
#include "storage/codex/RolloutRevisions.hpp"

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

class CodexAppServer;

// The one object through which the system reads one Codex home: its desktop conversations, one
// conversation's state and work, whether a turn has stopped, and the signed-in account with its
// allowance. It owns two app-server clients for the home: a desktop client and an
// account-only client. While anything exists at the home's control socket path (looked at afresh
// on every call), the desktop's app-server (on this system the Codex tool's daemon)
// answers through the desktop client's connection; otherwise the account-only
// client answers account questions (its child runs for one question only) and the session
// rollouts on disk answer stop questions. A scan or read that the app-server cannot answer falls
// back to the session history on disk, and a scan says so in its `connection` text.
//
// A history scan costs what changed since the scan before: the folders of the history are
// watched (platform::FolderWatch), and while nothing changed in them, in the session index or in
// a rollout reached through a symbolic link, and no listed rollout has left the eight days, the
// scan before is handed out again. Otherwise the folders that changed are listed again and the
// rollouts whose size or modification time changed are read again.
//
// An actor: every operation runs on its strand and awaits the client actors. The history cache is
// read and written only in the synchronous stretches between those awaits. The object must
// outlive its operations.
class CodexStateReader : public Actor {
public:
    // Starts nothing. Both clients, for this executable and home, are made here.
    CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                     std::filesystem::path home, const Clock& clock);
    // As above, with `account`, when given, serving as the account-only client.
    CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                     std::filesystem::path home, const Clock& clock, std::unique_ptr<CodexAppServer> account);
    ~CodexStateReader();
    CodexStateReader(const CodexStateReader&) = delete;
    CodexStateReader& operator=(const CodexStateReader&) = delete;

    const std::filesystem::path& home() const { return home_; }
    const std::string& executable() const { return executable_; }

    // Shuts both clients down for good, desktop client first: their later requests fail with
    // "Codex reader is stopped", while the history fallbacks and the rollout stop check still work.
    asio::awaitable<void> close();
    // Closes both clients (their next request starts a new child) and forgets the history cache.
    asio::awaitable<void> reconnect();

    // Every desktop conversation: from the app-server ("Connected to Codex service"), or else,
    // with the app-server's failure dropped, from the rollouts under "sessions" modified within
    // the last eight days ("Compatibility mode: local session history") that are the user's
    // conversations (CodexConversationOrigin.hpp), each named from the session index as it is now.
    // On Linux, where only the daemon delivers, such a scan made while the home's control socket
    // accepts no connection carries the issue codexDaemonNotRunning (PlatformWording.hpp). A rollout
    // that cannot be read is listed with `known` false and "Session history is unreadable; waiting for native
    // desktop status". Throws Refusal (unavailable) "Codex service and session history are
    // unavailable" when "sessions" cannot be enumerated either; on Linux, while no daemon answers,
    // codexDaemonNotRunning instead. The result is shared with the
    // reader, which may hand the same one out again.
    asio::awaitable<std::shared_ptr<const ContinuationScan>> scan();

    // One conversation's state: from the app-server, or else, with its failure dropped, from the
    // conversation's rollout (the one cached for it, or the live one that the session logs find).
    // Throws the session logs' failure to find the rollout, and the failures of reading it.
    asio::awaitable<CodexThreadState> read(CodexConversationReference thread);
    // read() as a work state: its phase is the one whose text the state's phase is, else unknown.
    asio::awaitable<CodexWorkState> readWork(CodexConversationReference thread);

    // Whether the turn verifiably stopped, judged at the time of the call: by the app-server
    // while the control socket is present, else by the conversation's rollout.
    asio::awaitable<bool> sourceStopped(CodexConversationReference thread, std::string turn,
                                        std::string workspace);

    // The signed-in account: from the desktop client while the control socket is present, else
    // from the account-only client, which is closed after the call in both outcomes.
    asio::awaitable<CodexAccountIdentity> accountIdentity();
    // The account's allowance observed at `now`, from the client that accountIdentity() uses.
    asio::awaitable<WorkAllowance> allowance(Date now);

private:
    // A rollout that a history scan reached through a symbolic link, with its revision then: the
    // watch of its folder does not see the file it leads to change.
    struct LinkedRollout {
        std::string path;
        RolloutRevision revision;
    };
    // The last history scan, and what tells whether it still holds.
    struct KeptScan {
        std::shared_ptr<const ContinuationScan> scan;
        Date taken;                               // the scan's now
        std::optional<Date> earliest;             // the oldest modification among the rollouts listed
        std::optional<platform::FileStamp> index; // of the session index, when it existed
        std::vector<LinkedRollout> links;
    };
    // The last history scan handed out with the daemon's issue, and the scan it was made from.
    struct DaemonlessScan {
        std::shared_ptr<const ContinuationScan> history;
        std::shared_ptr<const ContinuationScan> told;
    };

    // The state of the rollout at the given revision: the one cached when the revision is
    // unchanged, else read from the file (a failure is thrown and the cache kept as it was),
    // marked "qualifiedHistory" and cached.
    const CodexThreadState& cachedState(const std::string& rollout, const RolloutRevision& revision);
    // Forgets that the rollout is the one cached for the conversation, when it is.
    void forgetRolloutOf(const ConversationRef& thread, const std::string& rollout);
    // Whether the kept scan is still what a scan at `now` would list.
    bool keptScanHolds(Date now, const platform::FolderWatch::Changes& changes,
                       const std::optional<platform::FileStamp>& index) const;

    bool controlSocketPresent() const;
    // The history fallback of scan(), on the strand.
    std::shared_ptr<const ContinuationScan> historyScan();
    // The history scan with the daemon's issue, made once for each history scan.
    std::shared_ptr<const ContinuationScan> daemonlessScan(std::shared_ptr<const ContinuationScan> history);
    // The history fallback of read(), on the strand.
    CodexThreadState historyRead(const CodexConversationReference& thread);
    // An account question asked of the client that answers it now.
    template <class Result, class Question>
    asio::awaitable<Result> askAccount(Question question);

    const std::filesystem::path home_;
    const std::string executable_;
    const Clock& clock_;
    std::unique_ptr<CodexAppServer> server_;
    std::unique_ptr<CodexAppServer> account_;
    // The states of the rollouts that the last history scan listed (and of those read since).
    RolloutRevisions<CodexThreadState> cached_;
    // The path of a cached rollout of each conversation, so that a read finds it at once.
    std::unordered_map<CodexConversationReference, std::string> rolloutOf_;
    // The folders of the session history, listed again only where they changed.
    RolloutFolders folders_;
    // The names of the history fallback, read as far as the index changed.
    CodexSessionIndex index_;
    // What changed in the folders of the session history since the last history scan.
    platform::FolderWatch watch_;
    std::optional<KeptScan> kept_;
    std::optional<DaemonlessScan> daemonless_;
};

} // namespace corvane
