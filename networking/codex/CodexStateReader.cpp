#include "networking/codex/CodexStateReader.hpp"

#include "domain/core/Uuid.hpp"
#include "domain/work/ContinuationFailure.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexDesktopStop.hpp"
#include "networking/codex/CodexSessionLogs.hpp"
#include "networking/codex/RolloutFile.hpp"
#include "platform/files/FileError.hpp"

#include <exception>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The history fallback lists conversations active within the last eight days.
constexpr double historyWindow = 691200;
constexpr std::size_t uuidLength = 36;
constexpr std::string_view unreadableIssue =
    "Session history is unreadable; waiting for native desktop status";

Date modificationDate(const std::timespec& modified) {
    return Date::fromUnixSeconds(static_cast<double>(modified.tv_sec) +
                                 static_cast<double>(modified.tv_nsec) / 1e9);
}

// The stamp of the file at the path (symbolic links followed, as the file is read through them).
std::optional<CodexStateReader::RolloutStamp> stampOf(const fs::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return std::nullopt;
    return CodexStateReader::RolloutStamp{.modified = status.st_mtim,
                                          .size = static_cast<std::uint64_t>(status.st_size)};
}

// A rollout listed without a state: its id is the UUID that ends its name, when it does.
CodexThreadState unreadableEntry(const fs::path& rollout) {
    const std::string stem = rollout.stem().string();
    std::string id = "unreadable:" + rollout.string();
    if (stem.size() >= uuidLength) {
        const std::string tail = stem.substr(stem.size() - uuidLength);
        if (Uuid::parse(tail))
            id = tail;
    }
    return CodexThreadState{.id = std::move(id), .known = false, .issue = std::string(unreadableIssue)};
}

} // namespace

CodexStateReader::CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                                   fs::path home, const Clock& clock)
    : CodexStateReader(executor, std::move(executable), std::move(home), clock, nullptr) {}

CodexStateReader::CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                                   fs::path home, const Clock& clock, std::unique_ptr<CodexAppServer> account)
    : Actor(executor)
    , home_(std::move(home))
    , executable_(std::move(executable))
    , clock_(clock)
    , server_(std::make_unique<CodexAppServer>(executor, executable_, home_.string(), false))
    , account_(account ? std::move(account)
                       : std::make_unique<CodexAppServer>(executor, executable_, home_.string(), true)) {}

CodexStateReader::~CodexStateReader() = default;

asio::awaitable<void> CodexStateReader::close() {
    return onStrand([this]() -> asio::awaitable<void> {
        co_await server_->shutdown();
        co_await account_->shutdown();
    });
}

asio::awaitable<void> CodexStateReader::reconnect() {
    return onStrand([this]() -> asio::awaitable<void> {
        co_await server_->close();
        co_await account_->close();
        cached_.clear();
    });
}

asio::awaitable<ContinuationScan> CodexStateReader::scan() {
    return onStrand([this]() -> asio::awaitable<ContinuationScan> {
        bool listed = false;
        std::vector<CodexThreadState> threads;
        try {
            threads = co_await server_->list();
            listed = true;
        } catch (const std::exception&) {
            // The app-server cannot answer: the session history on disk stands in for it.
        }
        if (listed)
            co_return ContinuationScan{.threads = std::move(threads),
                                       .connection = "Connected to Codex service"};
        co_return historyScan();
    });
}

ContinuationScan CodexStateReader::historyScan() {
    const CodexSessionLogs logs(home_);
    // The files named as rollouts, in the order the walk meets them.
    std::vector<fs::path> rollouts;
    if (!walkFolder(home_ / "sessions", [&rollouts](const fs::path& entry) {
            if (isRolloutFileName(entry.filename().native()))
                rollouts.push_back(entry);
            return true;
        }))
        throw ContinuationFailure::unavailable("Codex service and session history are unavailable");
    CodexSessionLogs::ThreadNames names;
    try {
        names = logs.threadNames();
    } catch (const std::exception&) {
        // Without the index the conversations are listed without names.
    }

    const Date oldest = clock_.now().advanced(-historyWindow);
    ContinuationScan scan{.threads = {}, .connection = "Compatibility mode: local session history"};
    for (const fs::path& entry : rollouts) {
        const std::optional<RolloutStamp> stamp = stampOf(entry);
        if (!stamp) {
            scan.threads.push_back(unreadableEntry(entry));
            continue;
        }
        if (!(modificationDate(stamp->modified) > oldest))
            continue;
        std::optional<CodexThreadState> state;
        try {
            state = historyState(entry, *stamp);
        } catch (const std::exception&) {
            scan.threads.push_back(unreadableEntry(entry));
            continue;
        }
        // A conversation that is not the user's is left out, as the app-server's listing leaves
        // it out: it is not resumed, and an old one must not hold its workspace for days.
        if (!state->known && state->issue == CodexSessionLogs::unsupportedOrigin)
            continue;
        const auto name = names.find(state->id);
        state->name = name == names.end() ? std::nullopt : std::optional<std::string>(name->second);
        scan.threads.push_back(std::move(*state));
    }
    return scan;
}

asio::awaitable<CodexThreadState> CodexStateReader::read(std::string thread) {
    return onStrand([this, thread = std::move(thread)]() -> asio::awaitable<CodexThreadState> {
        std::optional<CodexThreadState> state;
        try {
            state = co_await server_->read(thread);
        } catch (const std::exception&) {
            // The app-server cannot answer: the conversation's rollout stands in for it.
        }
        if (state)
            co_return std::move(*state);
        co_return historyRead(thread);
    });
}

CodexThreadState CodexStateReader::historyRead(const std::string& thread) {
    std::optional<fs::path> rollout;
    // Any cached rollout of the conversation.
    for (const auto& [path, entry] : cached_) {
        if (entry.state.id == thread) {
            rollout = path;
            break;
        }
    }
    if (!rollout)
        rollout = CodexSessionLogs(home_).rolloutURL(thread);
    const std::optional<RolloutStamp> stamp = stampOf(*rollout);
    if (!stamp)
        throw platform::lastSystemError("inspect", *rollout);
    return historyState(*rollout, *stamp);
}

asio::awaitable<CodexWorkState> CodexStateReader::readWork(std::string thread) {
    const CodexThreadState state = co_await read(std::move(thread));
    co_return CodexWorkState::observed(state);
}

asio::awaitable<bool> CodexStateReader::sourceStopped(std::string thread, std::string turn,
                                                      std::string workspace) {
    return onStrand([this, thread = std::move(thread), turn = std::move(turn),
                     workspace = std::move(workspace)]() -> asio::awaitable<bool> {
        const Date now = clock_.now();
        if (controlSocketPresent())
            co_return co_await server_->sourceStopped(thread, turn, workspace, now);
        co_return CodexDesktopStop{.root = home_}.stopped(thread, turn, workspace, now);
    });
}

template <class Result, class Question>
asio::awaitable<Result> CodexStateReader::askAccount(Question question) {
    if (controlSocketPresent())
        co_return co_await question(*server_);
    // Without the desktop, a private app-server runs for this one question.
    std::optional<Result> result;
    std::exception_ptr failure;
    try {
        result = co_await question(*account_);
    } catch (...) {
        failure = std::current_exception();
    }
    co_await account_->close();
    if (failure)
        std::rethrow_exception(failure);
    co_return std::move(*result);
}

asio::awaitable<CodexAccountIdentity> CodexStateReader::accountIdentity() {
    return onStrand([this]() -> asio::awaitable<CodexAccountIdentity> {
        co_return co_await askAccount<CodexAccountIdentity>(
            [](CodexAppServer& client) { return client.accountIdentity(); });
    });
}

asio::awaitable<WorkAllowance> CodexStateReader::allowance(Date now) {
    return onStrand([this, now]() -> asio::awaitable<WorkAllowance> {
        co_return co_await askAccount<WorkAllowance>(
            [now](CodexAppServer& client) { return client.allowance(now); });
    });
}

CodexThreadState CodexStateReader::historyState(const fs::path& rollout, const RolloutStamp& stamp) {
    if (const auto cached = cached_.find(rollout.native());
        cached != cached_.end() && cached->second.stamp == stamp)
        return cached->second.state;
    CodexThreadState state = CodexSessionLogs::state(rollout);
    state.observationSource = "qualifiedHistory";
    cached_.insert_or_assign(rollout.native(), CachedState{.stamp = stamp, .state = state});
    return state;
}

bool CodexStateReader::controlSocketPresent() const {
    struct stat status {};
    return ::lstat(CodexControlSocket::path(home_.string()).c_str(), &status) == 0;
}

} // namespace corvane
