#pragma once

#include "app/presentation/settings/CodexConnectionPresentation.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace corvane {

class ContinuationCoordinator;

// Looks at the Codex setup of the worker's configuration without blocking the interface thread:
// on the blocking executor it finds the codex executable that the connection setup resolves for
// the configured override and resolves the Codex home's links; the facts are published on the
// main executor. It looks when made, when asked (the block coming on screen), whenever a
// snapshot names another override or home, and at every snapshot while the block is on screen,
// so that a daemon started or stopped meanwhile is seen at the next poll; an answer that a later
// look overtook is dropped.
//
// Main thread only. Its tasks hold it weakly; create it with create().
class CodexSetupLookup final : public std::enable_shared_from_this<CodexSetupLookup> {
    struct Token {};

public:
    // The facts of an override and a home; blocking.
    using Look = std::function<CodexSetupFacts(const std::string& selection, const std::string& home)>;
    // The facts as this system has them: CodexConnectionSetup::current() resolves the override,
    // platform::canonicalPath the home, CodexControlSocket::accepts tells of the daemon.
    static CodexSetupFacts lookOnThisSystem(const std::string& selection, const std::string& home);

    static std::shared_ptr<CodexSetupLookup> create(boost::asio::any_io_executor main,
                                                    boost::asio::any_io_executor blocking,
                                                    std::shared_ptr<ContinuationCoordinator> controller,
                                                    Look look = lookOnThisSystem);
    CodexSetupLookup(Token, boost::asio::any_io_executor main, boost::asio::any_io_executor blocking,
                     std::shared_ptr<ContinuationCoordinator> controller, Look look);

    const std::shared_ptr<ContinuationCoordinator>& controller() const { return controller_; }
    // The facts of the latest look that has answered.
    const Published<std::optional<CodexSetupFacts>>& facts() const { return facts_; }
    // The block as the latest snapshot and facts make it.
    CodexConnectionPresentation presentation() const;

    // Looks again at the configuration of the latest snapshot (an installed or removed codex is
    // seen so).
    void lookAgain();
    // Whether the block is on screen: while it is, every snapshot brings a look.
    void setOnScreen(bool onScreen);

private:
    // The override and the home of the latest snapshot; empty without one.
    std::pair<std::string, std::string> configured() const;
    void lookFor(std::pair<std::string, std::string> configuration);
    // One look: the facts found on the blocking executor, published when no later look started.
    static boost::asio::awaitable<void> lookAway(std::weak_ptr<CodexSetupLookup> lookup, std::uint64_t number,
                                                 boost::asio::any_io_executor blocking, Look look,
                                                 std::pair<std::string, std::string> configuration);

    boost::asio::any_io_executor main_;
    boost::asio::any_io_executor blocking_;
    std::shared_ptr<ContinuationCoordinator> controller_;
    Look look_;
    Published<std::optional<CodexSetupFacts>> facts_{std::nullopt};
    std::optional<std::pair<std::string, std::string>> lookedFor_;
    bool onScreen_ = false;
    std::uint64_t looks_ = 0; // counts the looks started, so that only the latest is published
    ChangeSignal::Connection snapshotChanged_;
};

} // namespace corvane
