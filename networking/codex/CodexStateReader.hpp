#pragma once

#include "domain/agent/CodexThreadState.hpp"
#include "domain/agent/CodexWorkState.hpp"
#include "domain/agent/WorkAllowance.hpp"
#include "domain/codex/CodexAccountIdentity.hpp"
#include "domain/core/Clock.hpp"
#include "domain/core/Date.hpp"
#include "domain/work/ContinuationScan.hpp"
#include "platform/async/Actor.hpp"

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <string>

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
// read and written only in the synchronous stretches between those awaits. The reader may be
// destroyed while operations are in flight: both clients are then shut down, which ends their
// requests at once, and each operation holds the reader's state until it has ended. The clock and
// the executor's context must outlive the operations.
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

    const std::filesystem::path& home() const;
    const std::string& executable() const;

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

    // Has the desktop's app-server unload the conversation when it holds it loaded
    // (CodexAppServer::unload), so that the user's own Codex can go on with it; whether it held
    // it. Without a control socket nothing holds a conversation loaded, and nothing is asked.
    asio::awaitable<bool> unload(CodexConversationReference thread);

    // The signed-in account: from the desktop client while the control socket is present, else
    // from the account-only client, which is closed after the call in both outcomes.
    asio::awaitable<CodexAccountIdentity> accountIdentity();
    // The account's allowance observed at `now`, from the client that accountIdentity() uses.
    asio::awaitable<WorkAllowance> allowance(Date now);

private:
    // What the operations use, held by every operation until it ends (see CodexStateReaderCore.hpp).
    class Core;
    std::shared_ptr<Core> core_;
};

} // namespace corvane
