#pragma once

#include "domain/cursor/CursorCommand.hpp"
#include "kit/ChangeSignal.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class AppRuntime;
class ContinuationCoordinator;

// The state of the Cursor setup: the Cursor commands it sends through the continuation
// coordinator one at a time (with its own busy flag and one result line), the waiting Run prompt
// it verifies only after a confirmation, and the preview, review and apply of a change to
// Cursor's hook file. Main thread only; its tasks hold it weakly, so create it with create().
class CursorSetupModel final : public std::enable_shared_from_this<CursorSetupModel> {
    struct Token {};

public:
    static constexpr std::string_view updatedText = "Updated";
    static constexpr std::string_view accountUnavailable = "Cursor account is unavailable";
    static constexpr std::string_view verifiedText =
        "Current native card verified; normal countdown and revalidation still apply";

    static std::shared_ptr<CursorSetupModel> create(std::shared_ptr<AppRuntime> runtime,
                                                    std::shared_ptr<ContinuationCoordinator> coordinator,
                                                    boost::asio::any_io_executor main);
    CursorSetupModel(Token, std::shared_ptr<AppRuntime> runtime,
                     std::shared_ptr<ContinuationCoordinator> coordinator, boost::asio::any_io_executor main);

    // The hook file as it will read after the reviewed change.
    const Published<std::optional<std::string>>& preview() const { return preview_; }
    const Published<bool>& showingPreview() const { return showingPreview_; }
    // The preview is of an install (else of a removal).
    const Published<bool>& installingHooks() const { return installingHooks_; }
    const Published<std::optional<std::string>>& result() const { return result_; }
    const Published<bool>& busy() const { return busy_; }
    // The command awaiting the user's confirmation.
    const Published<std::optional<CursorCommand>>& reviewedCommand() const { return reviewedCommand_; }

    // "Refresh Cursor": discovers Cursor again.
    void refresh();
    // "Use current Cursor account": binds the account the snapshot names when the command starts.
    void useCurrentAccount();
    // "Review waiting Run prompt…": asks for the confirmation; nothing is sent yet.
    void reviewWaitingPrompt();
    // The confirmation's approve button: sends the reviewed command.
    void verifyReviewed();
    // Any other end of the confirmation: nothing is sent.
    void dismissReview();

    // Works out the hook file after installing or removing our entries and opens the sheet; a
    // failure shows in `result` and opens nothing.
    void showPreview(bool installing);
    // Writes the reviewed change, provided the file would still read as previewed; on success the
    // sheet closes, on failure it stays open with the reason in `result`.
    void applyPreview();
    void cancelPreview();

private:
    using Action = std::function<boost::asio::awaitable<void>()>;

    // Runs one command of the page unless one runs: busy meanwhile, then its outcome in `result`.
    void run(Action action, std::string_view successText);

    std::shared_ptr<AppRuntime> runtime_;
    std::shared_ptr<ContinuationCoordinator> coordinator_;
    boost::asio::any_io_executor main_;
    Published<std::optional<std::string>> preview_{std::nullopt};
    Published<bool> showingPreview_{false};
    Published<bool> installingHooks_{true};
    Published<std::optional<std::string>> result_{std::nullopt};
    Published<bool> busy_{false};
    Published<std::optional<CursorCommand>> reviewedCommand_{std::nullopt};
};

} // namespace corvane
