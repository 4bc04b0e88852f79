/*
 * Runs the blocking checks of a Codex setup away from the main executor and publishes what they
 * found. A snapshot change or a direct request ends in lookFor, which numbers the look and spawns
 * lookAway on the main executor. lookAway awaits the look function on the blocking executor, then
 * sets the facts if its number is still the latest. presentation joins those facts with the
 * current snapshot.
 */
#include "app/settings/CodexSetupLookup.hpp"

#include "app/ContinuationCoordinator.hpp"
#include "networking/codex/CodexConnectionIssue.hpp"
#include "networking/codex/CodexConnectionSetup.hpp"
#include "networking/codex/CodexControlSocket.hpp"
#include "platform/async/RunOn.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <exception>
#include <variant>

namespace corvane {

namespace asio = boost::asio;

namespace {

// An asio awaitable starts when it is awaited, so building this one on the main thread does no
// blocking work. The parameters are values because the coroutine frame has to own them until then.
asio::awaitable<CodexSetupFacts> lookNow(CodexSetupLookup::Look look, std::string selection,
                                         std::string home) {
    co_return look(selection, home);
}

} // namespace

CodexSetupFacts CodexSetupLookup::lookOnThisSystem(const std::string& selection, const std::string& home) {
    CodexSetupFacts facts{
        .selection = selection, .home = home, .canonicalHome = platform::canonicalPath(home)};
    // The answer holds either a path or an issue, so this sets executable or problem, not both.
    auto found = CodexConnectionSetup::current().resolve(selection);
    if (auto* path = std::get_if<std::string>(&found))
        facts.executable = std::move(*path);
    else
        facts.problem = std::get<CodexConnectionIssue>(found).what();
    // An empty home short-circuits to false, so no socket path is built from it.
    facts.daemonAnswers = !home.empty() && CodexControlSocket::accepts(CodexControlSocket::path(home));
    return facts;
}

std::shared_ptr<CodexSetupLookup>
CodexSetupLookup::create(asio::any_io_executor main, asio::any_io_executor blocking,
                         std::shared_ptr<ContinuationCoordinator> controller, Look look) {
    auto lookup = std::make_shared<CodexSetupLookup>(Token{}, std::move(main), std::move(blocking),
                                                     std::move(controller), std::move(look));
    // The handler holds the lookup weakly; a strong pointer would let the subscription keep alive
    // the object that owns it.
    lookup->snapshotChanged_ =
        lookup->controller_->snapshot().changed().connect([weak = std::weak_ptr(lookup)] {
            // Off screen, a snapshot with the same override and home starts nothing, while a
            // changed home starts one look.
            if (const std::shared_ptr<CodexSetupLookup> self = weak.lock();
                self && (self->onScreen_ || self->lookedFor_ != self->configured()))
                self->lookFor(self->configured());
        });
    lookup->lookAgain();
    return lookup;
}

CodexSetupLookup::CodexSetupLookup(Token, asio::any_io_executor main, asio::any_io_executor blocking,
                                   std::shared_ptr<ContinuationCoordinator> controller, Look look)
    : main_(std::move(main))
    , blocking_(std::move(blocking))
    , controller_(std::move(controller))
    , look_(std::move(look)) {}

CodexConnectionPresentation CodexSetupLookup::presentation() const {
    return CodexConnectionPresentation::make(controller_->snapshot().get(), facts_.get());
}

void CodexSetupLookup::lookAgain() {
    lookFor(configured());
}

void CodexSetupLookup::setOnScreen(bool onScreen) {
    onScreen_ = onScreen;
}

// Before the first snapshot this is a pair of empty strings, which is still looked for; a first
// snapshot naming a home then differs from it and brings a new look.
std::pair<std::string, std::string> CodexSetupLookup::configured() const {
    const std::optional<WorkerSnapshot>& snapshot = controller_->snapshot().get();
    if (!snapshot)
        return {};
    return {snapshot->configuration.executable, snapshot->configuration.codexHome};
}

void CodexSetupLookup::lookFor(std::pair<std::string, std::string> configuration) {
    // Recorded when the look starts, not when it answers, so snapshots arriving meanwhile compare
    // against the look under way. It is copied here because the next statement moves the pair.
    lookedFor_ = configuration;
    // If look 1 is still running when look 2 starts, looks_ is 2 and the answer numbered 1 is
    // dropped.
    asio::co_spawn(main_, lookAway(weak_from_this(), ++looks_, blocking_, look_, std::move(configuration)),
                   asio::detached);
}

asio::awaitable<void> CodexSetupLookup::lookAway(std::weak_ptr<CodexSetupLookup> lookup, std::uint64_t number,
                                                 asio::any_io_executor blocking, Look look,
                                                 std::pair<std::string, std::string> configuration) {
    // Filled in beforehand so that a look that throws still publishes which override and home it
    // was for, with the reason in problem.
    CodexSetupFacts found{.selection = configuration.first, .home = configuration.second};
    try {
        // Named before it is awaited: GCC 12 destroys a temporary of a co_await twice.
        asio::awaitable<CodexSetupFacts> work =
            lookNow(std::move(look), configuration.first, configuration.second);
        found = co_await runOn(blocking, std::move(work));
    } catch (const std::exception& failure) {
        found.problem = failure.what();
    }
    if (const std::shared_ptr<CodexSetupLookup> self = lookup.lock(); self && self->looks_ == number)
        self->facts_.set(std::move(found));
}

} // namespace corvane
