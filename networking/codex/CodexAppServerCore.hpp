#pragma once

// The state of a CodexAppServer and the steps of its operations, apart from the client object:
// every operation holds the core until it has ended, so a client destroyed while a request is in
// flight frees nothing that the request still reads or writes. Used on the client's strand only.

#include "domain/codex/CodexAnswer.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexAppServerConnection.hpp"
#include "platform/async/SerialGate.hpp"
#include "platform/files/FileStamp.hpp"

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

class CodexAppServer::Core : public std::enable_shared_from_this<Core> {
public:
    Core(Strand strand, std::string executable, std::string home, bool accountOnly, RequestFunction rpc,
         std::chrono::milliseconds answerDeadline);

    // The bodies of the client's operations, on the strand.
    asio::awaitable<void> closeOnStrand();
    asio::awaitable<void> shutdownOnStrand();
    asio::awaitable<std::vector<CodexThreadState>> listOnStrand();
    asio::awaitable<CodexAccountIdentity> accountIdentityOnStrand();
    asio::awaitable<WorkAllowance> allowanceOnStrand(Date now);
    // request() on the strand.
    asio::awaitable<JSONValue> requestOnStrand(std::string method, JSONValue params);
    // read() on the strand.
    asio::awaitable<CodexThreadState> readOnStrand(const ConversationRef& id,
                                                   const std::optional<std::string>& name);
    // sourceStopped() on the strand.
    asio::awaitable<bool> sourceStoppedOnStrand(const std::string& thread, const std::string& turn,
                                                const std::string& workspace, Date now);
    // unload() on the strand.
    asio::awaitable<bool> unloadOnStrand(const std::string& thread);
    // Stops the client for good without waiting, as the client's destructor asks: what waits on
    // the connection ends at once, and every request from now on fails.
    void abandon();

    const std::string executable_;
    const std::string home_;
    const bool accountOnly_;

private:
    // Every element of a paged conversation listing ("thread/turns/list", "thread/items/list")
    // in pages of 100, each given to `transform` when there is one; an element it gives nothing
    // for ends the listing with StopItemFailure. Throws DataFault (invalid) for a page of more
    // than 100 elements, more than `itemLimit` in all, and every cursor fault.
    using ElementTransform = std::function<std::optional<json::Json>(const json::Json&)>;
    asio::awaitable<std::vector<json::Json>> listAll(const std::string& method, const std::string& thread,
                                                     json::Json baseParams, std::size_t itemLimit,
                                                     const ElementTransform& transform = {});
    // "account/read" on the strand.
    asio::awaitable<JSONValue> readAccount();
    // Makes sure a connection is open and has been initialised.
    asio::awaitable<void> connect();
    // Makes the connection the open one. One made after the request's deadline has passed is
    // interrupted at once: the deadline's timer may have fired while no connection was open.
    void adopt(std::unique_ptr<CodexAppServerConnection> connection);
    // Sends one request on the connection and waits for its answer.
    asio::awaitable<CodexAnswer> exchange(const std::string& method, const JSONValue& params);
    // connect(), then exchange().
    asio::awaitable<CodexAnswer> connectAndExchange(const std::string& method, const JSONValue& params);
    // The operation's answer, unless `deadline` passes first: then the connection is interrupted,
    // the operation is awaited to its end and the request fails with "Codex status request timed
    // out".
    using Clock = std::chrono::steady_clock;
    using Deadline = Clock::time_point;
    asio::awaitable<CodexAnswer> beforeDeadline(Deadline deadline, asio::awaitable<CodexAnswer> operation);
    // close() for a caller that holds the gate.
    asio::awaitable<void> closeNow();

    const Strand strand_;
    const RequestFunction injected_;
    const std::chrono::milliseconds answerDeadline_;
    std::unique_ptr<CodexAppServerConnection> connection_;
    // The deadline of the request that holds the gate.
    Deadline requestDeadline_ = Deadline::max();
    // The daemon's socket that the connection was made to, and the one whose daemon answered for
    // another home: that daemon is not connected to again while its socket stays the same file.
    std::optional<platform::FileStamp> daemonSocket_;
    std::optional<platform::FileStamp> otherHomeDaemon_;
    std::int64_t requestID_ = 0; // the last id used
    bool stopped_ = false;
    // A conversation's listed revision, the state read for it, and the Unix second in which that
    // read was asked for.
    struct ReadThread {
        double revision = 0;
        CodexThreadState state;
        double askedInSecond = 0;

        // Whether the state still stands for a conversation listed with this revision. Revisions
        // are whole seconds: one read in the second of its revision may have missed a change
        // made later in that same second, which leaves the revision as it was.
        bool standsFor(double listed) const { return listed == revision && revision < askedInSecond; }
    };
    // The listing cache, by id.
    std::map<ConversationRef, ReadThread> threadsByRevision_;
    SerialGate gate_;
};

} // namespace corvane
