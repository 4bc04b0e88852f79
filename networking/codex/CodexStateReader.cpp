#include "networking/codex/CodexStateReader.hpp"

#include "domain/core/PlatformWording.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "networking/codex/CodexAppServer.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "networking/codex/CodexStateReaderCore.hpp"
#include "platform/files/FileError.hpp"
#include "storage/codex/CodexDesktopStop.hpp"
#include "storage/codex/CodexSessionLogs.hpp"
#include "storage/codex/RolloutFile.hpp"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <optional>
#include <sys/stat.h>
#include <variant>
#include <vector>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The history fallback lists conversations active within the last eight days.
constexpr double historyWindow = 691200;
constexpr std::size_t uuidLength = 36;
constexpr std::string_view unreadableIssue =
    "Session history is unreadable; waiting for native desktop status";

// The stamp of the file the path leads to; nothing when there is none.
std::optional<platform::FileStamp> stampOf(const fs::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return platform::FileStamp::of(status);
}

// A rollout listed without a state: its id is the UUID that ends its name, when it does, else
// "unreadable:" and its path, which claims no other form's prefix.
CodexThreadState unreadableEntry(const fs::path& rollout) {
    const std::string stem = rollout.stem().string();
    std::string id = "unreadable:" + rollout.string();
    if (stem.size() >= uuidLength) {
        const std::string tail = stem.substr(stem.size() - uuidLength);
        if (Uuid::parse(tail))
            id = tail;
    }
    CodexThreadState entry = CodexThreadState::found(id).value();
    entry.known = false;
    entry.issue = std::string(unreadableIssue);
    return entry;
}

// The name that the session index gives a conversation of this home: Codex keys it by the
// conversation's id.
std::optional<std::string> indexedName(const CodexSessionIndex::ThreadNames& names,
                                       const ConversationRef& thread) {
    const auto* conversation = std::get_if<CodexConversationReference>(&thread.form());
    if (!conversation)
        return std::nullopt;
    const auto name = names.find(conversation->id);
    return name == names.end() ? std::nullopt : std::optional<std::string>(name->second);
}

} // namespace

CodexStateReader::CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                                   fs::path home, const Clock& clock)
    : CodexStateReader(executor, std::move(executable), std::move(home), clock, nullptr) {}

CodexStateReader::CodexStateReader(const asio::any_io_executor& executor, std::string executable,
                                   fs::path home, const Clock& clock, std::unique_ptr<CodexAppServer> account)
    : Actor(executor)
    , core_(std::make_shared<Core>(executor, std::move(executable), std::move(home), clock,
                                   std::move(account))) {}

CodexStateReader::~CodexStateReader() {
    // Both clients are shut down, so that an operation in flight, which holds the core, ends
    // early; the core goes with the last of them.
    asio::co_spawn(
        strand(), [core = std::move(core_)] { return core->closeOnStrand(); }, asio::detached);
}

const fs::path& CodexStateReader::home() const {
    return core_->home_;
}

const std::string& CodexStateReader::executable() const {
    return core_->executable_;
}

CodexStateReader::Core::Core(const asio::any_io_executor& executor, std::string executable, fs::path home,
                             const Clock& clock, std::unique_ptr<CodexAppServer> account)
    : home_(std::move(home))
    , executable_(std::move(executable))
    , clock_(clock)
    , server_(std::make_unique<CodexAppServer>(executor, executable_, home_.string(), false))
    , account_(account ? std::move(account)
                       : std::make_unique<CodexAppServer>(executor, executable_, home_.string(), true))
    , folders_(home_ / "sessions")
    , index_(CodexSessionIndex::of(home_)) {}

asio::awaitable<void> CodexStateReader::close() {
    return onStrand([core = core_] { return core->closeOnStrand(); });
}

asio::awaitable<void> CodexStateReader::Core::closeOnStrand() {
    co_await server_->shutdown();
    co_await account_->shutdown();
}

asio::awaitable<void> CodexStateReader::reconnect() {
    return onStrand([core = core_] { return core->reconnectOnStrand(); });
}

asio::awaitable<void> CodexStateReader::Core::reconnectOnStrand() {
    co_await server_->close();
    co_await account_->close();
    cached_.clear();
    rolloutOf_.clear();
    folders_.forget();
    index_.forget();
    kept_.reset();
    daemonless_.reset();
}

asio::awaitable<std::shared_ptr<const ContinuationScan>> CodexStateReader::scan() {
    return onStrand([core = core_] { return core->scanOnStrand(); });
}

asio::awaitable<std::shared_ptr<const ContinuationScan>> CodexStateReader::Core::scanOnStrand() {
    bool listed = false;
    std::vector<CodexThreadState> threads;
    try {
        threads = co_await server_->list();
        listed = true;
    } catch (const std::exception&) {
        // The app-server cannot answer: the session history on disk stands in for it.
    }
    if (listed)
        co_return std::make_shared<const ContinuationScan>(
            ContinuationScan{.threads = std::move(threads), .connection = "Connected to Codex service"});
    // On the Mac the history is the desktop app's compatibility mode, which still delivers. On
    // Linux nothing reaches a conversation until the daemon answers, which the scan says.
    const bool daemonDown =
        !builtForTheMac && !CodexControlSocket::accepts(CodexControlSocket::path(home_.string()));
    std::shared_ptr<const ContinuationScan> history;
    try {
        history = historyScan();
    } catch (const Refusal&) {
        if (daemonDown)
            throw Refusal::unavailable(std::string(codexDaemonNotRunning));
        throw;
    }
    co_return daemonDown ? daemonlessScan(std::move(history)) : history;
}

std::shared_ptr<const ContinuationScan>
CodexStateReader::Core::daemonlessScan(std::shared_ptr<const ContinuationScan> history) {
    if (!daemonless_ || daemonless_->history != history) {
        auto told = std::make_shared<ContinuationScan>(*history);
        told->issue = std::string(codexDaemonNotRunning);
        daemonless_ = DaemonlessScan{.history = std::move(history), .told = std::move(told)};
    }
    return daemonless_->told;
}

std::shared_ptr<const ContinuationScan> CodexStateReader::Core::historyScan() {
    const Date now = clock_.now();
    // Drained at every history scan, so that it tells what changed since the one before.
    const platform::FolderWatch::Changes changes = watch_.changes();
    const std::optional<platform::FileStamp> index = stampOf(index_.file());
    if (kept_ && keptScanHolds(now, changes, index))
        return kept_->scan;
    kept_.reset();

    const Date oldest = now.advanced(-historyWindow);
    KeptScan next{.scan = nullptr, .taken = now, .earliest = std::nullopt, .index = index, .links = {}};
    // Whether the scan read everything it lists, so that a later scan may stand on it.
    bool complete = true;
    // Without the index the conversations are listed without names. An index that cannot be
    // read is tried again by the next scan: being made readable does not change its stamp.
    static const CodexSessionIndex::ThreadNames unnamed;
    const CodexSessionIndex::ThreadNames* names = &unnamed;
    try {
        names = &index_.names();
    } catch (const CodexSessionLogs::Failure&) {
        complete = !index;
    }
    cached_.startPass();
    ContinuationScan scan{.threads = {}, .connection = "Compatibility mode: local session history"};
    // About as many as the last scan listed.
    scan.threads.reserve(cached_.size());
    // Each file named as a rollout, in the order the walk meets it. Only the rollout's own
    // revision tells whether Codex appended to it, so every one is looked at, relative to its
    // open folder.
    const auto list = [&](const RolloutFolders::Rollout& rollout) {
        struct stat status {};
        // Symbolic links are followed, as the file is read through them.
        if (::fstatat(rollout.folder.get(), rollout.name.c_str(), &status, 0) != 0) {
            complete = false;
            scan.threads.push_back(unreadableEntry(rollout.path));
            return;
        }
        const RolloutRevision revision = RolloutRevision::of(status);
        if (rollout.link)
            next.links.push_back(LinkedRollout{.path = rollout.path, .revision = revision});
        const Date modified = modificationDate(status);
        if (!(modified > oldest))
            return;
        next.earliest = next.earliest ? std::min(*next.earliest, modified) : modified;
        const CodexThreadState* state = nullptr;
        try {
            state = &cachedState(rollout.path, revision);
        } catch (const std::exception&) {
            complete = false;
            scan.threads.push_back(unreadableEntry(rollout.path));
            return;
        }
        // A conversation that is not the user's is left out, as the app-server's listing leaves
        // it out: it is not resumed, and an old one must not hold its workspace for days.
        if (!state->known && state->issue == CodexSessionLogs::unsupportedOrigin)
            return;
        CodexThreadState& listed = scan.threads.emplace_back(*state);
        listed.name = indexedName(*names, listed.id);
    };
    if (!folders_.walk(now, list))
        throw Refusal::unavailable("Codex service and session history are unavailable");
    cached_.dropUnmet(
        [this](const std::string& rollout, const auto& entry) { forgetRolloutOf(entry.value.id, rollout); });
    // Folders met for the first time are watched from now on; what happened in them before is
    // not known, so the next scan lists them again.
    watch_.watch(folders_.folders());
    auto scanned = std::make_shared<const ContinuationScan>(std::move(scan));
    next.scan = scanned;
    if (complete)
        kept_ = std::move(next);
    return scanned;
}

bool CodexStateReader::Core::keptScanHolds(Date now, const platform::FolderWatch::Changes& changes,
                                           const std::optional<platform::FileStamp>& index) const {
    // A clock set back could bring rollouts left out as old back into the eight days.
    if (!changes.none() || index != kept_->index || now < kept_->taken)
        return false;
    if (kept_->earliest && !(*kept_->earliest > now.advanced(-historyWindow)))
        return false;
    return std::ranges::all_of(kept_->links, [](const LinkedRollout& link) {
        struct stat status {};
        return ::stat(link.path.c_str(), &status) == 0 && RolloutRevision::of(status) == link.revision;
    });
}

asio::awaitable<CodexThreadState> CodexStateReader::read(CodexConversationReference thread) {
    return onStrand([core = core_, thread = std::move(thread)] { return core->readOnStrand(thread); });
}

asio::awaitable<CodexThreadState>
CodexStateReader::Core::readOnStrand(const CodexConversationReference& thread) {
    std::optional<CodexThreadState> state;
    try {
        state = co_await server_->read(thread.id);
    } catch (const std::exception&) {
        // The app-server cannot answer: the conversation's rollout stands in for it.
    }
    if (state)
        co_return std::move(*state);
    co_return historyRead(thread);
}

CodexThreadState CodexStateReader::Core::historyRead(const CodexConversationReference& thread) {
    const auto cached = rolloutOf_.find(thread);
    const fs::path rollout =
        cached != rolloutOf_.end() ? fs::path(cached->second) : CodexSessionLogs(home_).rolloutURL(thread.id);
    struct stat status {};
    if (::stat(rollout.c_str(), &status) != 0)
        throw platform::lastSystemError("inspect", rollout);
    return cachedState(rollout.native(), RolloutRevision::of(status));
}

asio::awaitable<CodexWorkState> CodexStateReader::readWork(CodexConversationReference thread) {
    const CodexThreadState state = co_await read(std::move(thread));
    co_return CodexWorkState::observed(state);
}

asio::awaitable<bool> CodexStateReader::sourceStopped(CodexConversationReference thread, std::string turn,
                                                      std::string workspace) {
    return onStrand(
        [core = core_, thread = std::move(thread), turn = std::move(turn), workspace = std::move(workspace)] {
            return core->sourceStoppedOnStrand(thread, turn, workspace);
        });
}

asio::awaitable<bool> CodexStateReader::Core::sourceStoppedOnStrand(const CodexConversationReference& thread,
                                                                    const std::string& turn,
                                                                    const std::string& workspace) {
    const Date now = clock_.now();
    if (controlSocketPresent())
        co_return co_await server_->sourceStopped(thread.id, turn, workspace, now);
    co_return CodexDesktopStop{.root = home_}.stopped(thread, turn, workspace, now);
}

asio::awaitable<bool> CodexStateReader::unload(CodexConversationReference thread) {
    return onStrand([core = core_, thread = std::move(thread)] { return core->unloadOnStrand(thread); });
}

asio::awaitable<bool> CodexStateReader::Core::unloadOnStrand(const CodexConversationReference& thread) {
    if (!controlSocketPresent())
        co_return false;
    co_return co_await server_->unload(thread.id);
}

template <class Result, class Question>
asio::awaitable<Result> CodexStateReader::Core::askAccount(Question question) {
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
    return onStrand([core = core_] { return core->accountIdentityOnStrand(); });
}

asio::awaitable<CodexAccountIdentity> CodexStateReader::Core::accountIdentityOnStrand() {
    co_return co_await askAccount<CodexAccountIdentity>(
        [](CodexAppServer& client) { return client.accountIdentity(); });
}

asio::awaitable<WorkAllowance> CodexStateReader::allowance(Date now) {
    return onStrand([core = core_, now] { return core->allowanceOnStrand(now); });
}

asio::awaitable<WorkAllowance> CodexStateReader::Core::allowanceOnStrand(Date now) {
    co_return co_await askAccount<WorkAllowance>(
        [now](CodexAppServer& client) { return client.allowance(now); });
}

const CodexThreadState& CodexStateReader::Core::cachedState(const std::string& rollout,
                                                            const RolloutRevision& revision) {
    if (const auto* cached = cached_.current(rollout, revision))
        return cached->value;
    CodexThreadState state = CodexSessionLogs::state(rollout);
    state.observationSource = "qualifiedHistory";
    if (const auto* stale = cached_.find(rollout))
        forgetRolloutOf(stale->value.id, rollout);
    const CodexThreadState& cached = cached_.record(rollout, revision, std::move(state)).value;
    if (const auto* conversation = std::get_if<CodexConversationReference>(&cached.id.form()))
        rolloutOf_.insert_or_assign(*conversation, rollout);
    return cached;
}

void CodexStateReader::Core::forgetRolloutOf(const ConversationRef& thread, const std::string& rollout) {
    const auto* conversation = std::get_if<CodexConversationReference>(&thread.form());
    if (!conversation)
        return;
    if (const auto known = rolloutOf_.find(*conversation);
        known != rolloutOf_.end() && known->second == rollout)
        rolloutOf_.erase(known);
}

bool CodexStateReader::Core::controlSocketPresent() const {
    struct stat status {};
    return ::lstat(CodexControlSocket::path(home_.string()).c_str(), &status) == 0;
}

} // namespace corvane
