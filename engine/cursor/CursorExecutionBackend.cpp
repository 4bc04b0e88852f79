#include "engine/cursor/CursorExecutionBackend.hpp"

#include "domain/core/Refusal.hpp"
#include "domain/text/Text.hpp"
#include "platform/async/CancellableTask.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/async/WaitQueue.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "platform/files/CurrentUser.hpp"

#include <exception>
#include <utility>

namespace corvane {

struct CursorExecutionBackend::AccountRead {
    std::optional<CursorAccount> account;
    std::exception_ptr error;
    bool done = false;
    WaitQueue waiters;
    CancellableTask task;
};

namespace {

// Runs blocking work (a program, a database, the chat stores) on the thread pool and resumes the
// caller on its own executor.
template <class Work>
auto onThreadPool(const asio::any_io_executor& pool, Work work) {
    using T = decltype(work());
    return runOn(pool, [work = std::move(work)]() -> asio::awaitable<T> { co_return work(); });
}

// The reader a default chat creator uses to make sure the account did not change before it
// creates anything.
CursorAccount readSelectedAccount(const CursorInstallation& installation, std::stop_token stop) {
    return installation.account(installation.readAbout(stop));
}

constexpr std::string_view desktopAutomationUnavailable = "Cursor desktop automation is unavailable";

} // namespace

CursorExecutionBackend::CursorExecutionBackend(const asio::any_io_executor& executor,
                                               CursorInstallation installation,
                                               const std::filesystem::path& root,
                                               CursorBackendClosures closures,
                                               std::shared_ptr<const Clock> clock)
    : Actor(executor)
    , installation_(std::move(installation))
    , clock_(std::move(clock))
    , pool_(executor)
    , registry_(root / "registry.json", platform::realUserID(), installation_.dataRoot().string())
    , runs_(root / "runs", executor, *clock_)
    , closures_(withDefaultReaders(std::move(closures)))
    , stored_(registry_.load()) {}

CursorBackendClosures CursorExecutionBackend::withDefaultReaders(CursorBackendClosures closures) const {
    const CursorInstallation installation = installation_;
    const asio::any_io_executor pool = pool_;
    const std::stop_token stop = shutdownStop_.get_token();
    if (!closures.desktopProbe) {
        closures.desktopProbe = [](AgentTargetIdentity) -> asio::awaitable<AgentCapability> {
            co_return AgentCapability{false, std::string(desktopAutomationUnavailable)};
        };
    }
    if (!closures.desktopDelivery) {
        closures.desktopDelivery = [](AgentTargetIdentity, std::string,
                                      std::optional<Date>) -> asio::awaitable<void> {
            throw Refusal::unavailable(std::string(desktopAutomationUnavailable));
            co_return;
        };
    }
    if (!closures.terminalDelivery) {
        closures.terminalDelivery = [](CursorSessionObservation, std::string) -> asio::awaitable<void> {
            throw Refusal::unavailable("The original Cursor terminal prompt is not qualified or is "
                                       "no longer showing");
            co_return;
        };
    }
    if (!closures.qualificationNow)
        closures.qualificationNow = [clock = clock_] { return clock->now(); };
    if (!closures.accountReader) {
        closures.accountReader = [installation, pool, stop] {
            return onThreadPool(pool,
                                [installation, stop] { return readSelectedAccount(installation, stop); });
        };
        if (!closures.accountUnavailability)
            closures.accountUnavailability = [installation] { return installation.aboutUnavailability(); };
    }
    if (!closures.sessionReader) {
        closures.sessionReader = [installation, pool](CursorAccount account) {
            return onThreadPool(pool, [installation, account = std::move(account)] {
                return installation.sessions(account, platform::realUserID());
            });
        };
    }
    if (!closures.selectedConversationReader) {
        closures.selectedConversationReader =
            [installation]() -> asio::awaitable<std::optional<std::string>> {
            co_return installation.selectedDesktopConversation();
        };
    }
    if (!closures.createCLIChat) {
        closures.createCLIChat = [installation, pool, stop](CursorAccount account, std::string workspace) {
            return onThreadPool(
                pool, [installation, stop, account = std::move(account), workspace = std::move(workspace)] {
                    if (readSelectedAccount(installation, stop) != account)
                        throw Refusal::unavailable("Cursor account changed before empty-chat creation");
                    const std::string output = CursorInstallation::capture(
                        installation.cli(), {"create-chat"}, 12, std::filesystem::path(workspace), stop);
                    return text::trimmed(text::repairedUtf8(output));
                });
        };
    }
    if (!closures.desktopConversationIDs)
        closures.desktopConversationIDs = [installation] { return installation.desktopConversationIDs(); };
    if (!closures.desktopDraftReader) {
        closures.desktopDraftReader = [installation](const AgentTargetIdentity& target) {
            return installation.isDesktopDraft(target);
        };
    }
    return closures;
}

std::string CursorExecutionBackend::cliExecutable() const {
    return installation_.cli().string();
}

std::string CursorExecutionBackend::appExecutable() const {
    return platform::canonicalPath(installation_.app.string());
}

AgentTargetIdentity CursorExecutionBackend::cliTargetIdentity(const CursorCLIPreparation& preparation,
                                                              const std::string& chatID) const {
    return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, preparation.accountID,
                                     chatID, registry_.owner(), preparation.workspace, registry_.dataRoot(),
                                     preparation.executable, platform::canonicalPath);
}

bool CursorExecutionBackend::saveAndAdopt(CursorRegistryState next) {
    try {
        registry_.save(next);
    } catch (const std::exception& error) {
        value_.issue = error.what();
        return false;
    }
    stored_ = std::move(next);
    return true;
}

asio::awaitable<CursorSnapshot> CursorExecutionBackend::snapshot() {
    return onStrand([this]() -> asio::awaitable<CursorSnapshot> {
        CursorSnapshot published = value_;
        published.preparations = stored_.preparations;
        published.desktopPreparations = stored_.desktopPreparations;
        for (CodexThreadState& chat : published.chats) {
            chat.messages.clear();
            chat.finalResponse.reset();
        }
        co_return published;
    });
}

asio::awaitable<CursorBackendStatus> CursorExecutionBackend::status() {
    return onStrand([this]() -> asio::awaitable<CursorBackendStatus> {
        co_return CursorBackendStatus{paused_, stopped_, creationGeneration_};
    });
}

asio::awaitable<void> CursorExecutionBackend::setPaused(bool paused) {
    return onStrand([this, paused]() -> asio::awaitable<void> {
        paused_ = paused;
        if (paused) {
            qualifications_.clear();
            ++creationGeneration_; // wraps at the 64-bit limit
        }
        co_return;
    });
}

asio::awaitable<void> CursorExecutionBackend::shutdown() {
    return onStrand([this]() -> asio::awaitable<void> {
        paused_ = true;
        stopped_ = true;
        qualifications_.clear();
        value_.selectedDesktopTarget.reset();
        value_.selectedDesktopVerifiedAt.reset();
        shutdownStop_.request_stop();
        // The read ends on its own and its waiters see the cancellation; the reference stays
        // until then.
        if (accountTask_ && !accountTask_->done)
            accountTask_->task.cancel();
        co_return;
    });
}

std::optional<std::string> CursorExecutionBackend::accountUnavailability() const {
    if (!closures_.accountUnavailability)
        return std::nullopt;
    return closures_.accountUnavailability();
}

// Joins the account read in flight, or starts one. Runs on the strand; the read itself runs where
// the account reader takes it, and each waiter resumes on the strand with the same result.
asio::awaitable<CursorAccount> CursorExecutionBackend::sharedAccountRead() {
    std::shared_ptr<AccountRead> read = accountTask_;
    if (!read) {
        read = std::make_shared<AccountRead>();
        accountTask_ = read;
        read->task = CancellableTask::spawn(strand(),
                                            [](CursorBackendClosures::AccountReader reader,
                                               std::shared_ptr<AccountRead> shared) -> asio::awaitable<void> {
                                                try {
                                                    shared->account = co_await reader();
                                                } catch (...) {
                                                    shared->error = std::current_exception();
                                                }
                                                shared->done = true;
                                                shared->waiters.wakeAll();
                                            }(closures_.accountReader, read));
    }
    if (!read->done)
        co_await read->waiters.wait();
    if (accountTask_ == read)
        accountTask_.reset();
    if (read->error)
        std::rethrow_exception(read->error);
    co_return *read->account;
}

} // namespace corvane
