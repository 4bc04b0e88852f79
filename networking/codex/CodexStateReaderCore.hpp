#pragma once

// The state of a CodexStateReader and the steps of its operations, apart from the reader object:
// every operation holds the core until it has ended, so a reader destroyed while a scan or a
// question is in flight frees nothing that the operation still uses. Used on the reader's strand
// only.

#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexStateReader.hpp"
#include "platform/files/FileStamp.hpp"
#include "platform/files/FolderWatch.hpp"
#include "storage/codex/CodexSessionIndex.hpp"
#include "storage/codex/RolloutFolders.hpp"
#include "storage/codex/RolloutRevisions.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace corvane {

class CodexStateReader::Core {
public:
    Core(const asio::any_io_executor& executor, std::string executable, std::filesystem::path home,
         const Clock& clock, std::unique_ptr<CodexAppServer> account);

    // The bodies of the reader's operations, on the strand.
    asio::awaitable<void> closeOnStrand();
    asio::awaitable<void> reconnectOnStrand();
    asio::awaitable<std::shared_ptr<const ContinuationScan>> scanOnStrand();
    asio::awaitable<CodexThreadState> readOnStrand(const CodexConversationReference& thread);
    asio::awaitable<bool> sourceStoppedOnStrand(const CodexConversationReference& thread,
                                                const std::string& turn, const std::string& workspace);
    asio::awaitable<bool> unloadOnStrand(const CodexConversationReference& thread);
    asio::awaitable<CodexAccountIdentity> accountIdentityOnStrand();
    asio::awaitable<WorkAllowance> allowanceOnStrand(Date now);

    const std::filesystem::path home_;
    const std::string executable_;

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
