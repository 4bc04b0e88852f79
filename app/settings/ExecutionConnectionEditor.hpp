#pragma once

#include "app/presentation/PlatformReach.hpp"
#include "domain/agent/AgentExecutionSurface.hpp"
#include "domain/agent/AgentProduct.hpp"
#include "domain/agent/CodexThreadState.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/routing/AccountContext.hpp"
#include "domain/routing/ConnectionSetting.hpp"
#include "domain/routing/RoutingCommand.hpp"
#include "kit/ChangeSignal.hpp"
#include "platform/RandomIdSource.hpp"

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

class ContinuationCoordinator;

// The editor of one execution connection: one account context driven through one surface. It
// switches the connection on or off, renames it, sets its priority and concurrency, allows usage
// navigation (Cursor), adds or removes the command-line surface (Codex, Claude Code) and reviews
// and runs one native command-line check. Every change is one routing command sent through the
// coordinator; the editor never writes routing state itself. Toggles and steppers keep no value
// of their own: they show the context as the latest snapshot has it (setAccount()).
//
// Main thread only. Its command tasks hold it weakly; create it with create().
class ExecutionConnectionEditor final : public std::enable_shared_from_this<ExecutionConnectionEditor> {
    struct Token {};

public:
    static constexpr std::string_view savedMessage = "Saved";
    static constexpr std::string_view anotherSettingSaving =
        "Another setting is saving; your edit is retained.";
    static constexpr std::string_view reviewTitle = "Run this native connection check?";
    static constexpr std::string_view usageNavigationNote =
        "Off by default. Enabling this does not qualify delivery or bypass an occupied desktop.";
    static constexpr std::string_view cursorCLINote =
        "Cursor CLI execution is unavailable; its identity and earlier records are retained.";
    static constexpr std::string_view nativeChecksNote =
        "One echo-only qualification uses the saved account policy and an isolated repository. Preparing a "
        "chat starts no agent work. Native identity, trust and usage checks remain mandatory.";

    static std::shared_ptr<ExecutionConnectionEditor>
    create(boost::asio::any_io_executor main, AccountContext account, AgentExecutionSurface surface,
           std::shared_ptr<ContinuationCoordinator> controller);
    ExecutionConnectionEditor(Token, boost::asio::any_io_executor main, AccountContext account,
                              AgentExecutionSurface surface,
                              std::shared_ptr<ContinuationCoordinator> controller);

    // The context as the latest routing snapshot holds it. The label follows a new name unless
    // the label field has keyboard focus.
    void setAccount(AccountContext account);
    const Published<AccountContext>& account() const { return account_; }
    const std::shared_ptr<ContinuationCoordinator>& controller() const { return controller_; }
    AgentExecutionSurface surface() const { return surface_; }

    // Sends one changed field; refused with a note while a command of this editor runs.
    void save(ConnectionSetting change);
    // Row 7's switch: the surfaces with the command-line surface added or removed.
    void setCommandLine(bool on);
    // Return in the label field: saves the label, even unchanged.
    void submitName();
    // The label field's focus; leaving it saves the label when it differs from the stored one.
    void setEditingName(bool editing);
    // The user acts again in the editor (types, or has a typed value refused): a "Saved" of the act
    // before goes from the result line; any other outcome stays until the next one.
    void withdrawConfirmation();

    // The native checks: the reviews fix their command when opened; "Run reviewed check" sends
    // it and closes the dialog at once; dismissing clears it.
    bool canReviewCLICheck() const;
    bool canReviewEmptyChat() const;
    void reviewCLICheck();
    void reviewEmptyChat();
    void runReviewedCheck();
    void dismissReview();
    // The confirmation's message, naming the workspace chosen now.
    std::string reviewMessage() const;

    Published<std::string>& name() { return name_; }
    const Published<std::string>& name() const { return name_; }
    Published<std::string>& workspace() { return workspace_; }
    const Published<std::string>& workspace() const { return workspace_; }
    const Published<std::optional<std::string>>& result() const { return result_; }
    const Published<bool>& busy() const { return busy_; }
    const Published<std::optional<RoutingCommand>>& nativeReview() const { return nativeReview_; }
    const Published<bool>& editingName() const { return editingName_; }
    const Uuid& reservationID() const { return reservationID_; }
    // Whether the context's surfaces include the command line.
    bool hasCommandLine() const;

    // Pure rules of the rows.
    // The connection's heading: "Local desktop" for a desktop surface, but for Codex where no
    // desktop app runs, whose desktop surface is the CLI's app-server daemon, "Local app-server
    // daemon"; "Managed CLI" for the command line.
    static std::string_view heading(AgentExecutionSurface surface, AgentProduct product,
                                    PlatformReach reach = PlatformReach::thisSystem());
    static bool showsUsageNavigation(AgentProduct product);
    static bool showsCommandLine(AgentProduct product);
    // The surfaces without the command-line entry, in their order, with it appended when `on`.
    static std::vector<AgentExecutionSurface>
    surfacesWithCommandLine(std::span<const AgentExecutionSurface> surfaces, bool on);
    // The workspace folders of the chats not archived, once each, in plain text order.
    static std::vector<std::string> workspaceChoices(std::span<const CodexThreadState> chats);
    // Rows 8 to 14: the identity details of the context, top to bottom, and what each is.
    static std::vector<std::string> details(const AccountContext& account);
    static constexpr std::array<std::string_view, 7> detailTitles{
        "Account ID",    "Organization",        "Data folder",    "Executable",
        "Connection ID", "Desktop fingerprint", "CLI fingerprint"};

private:
    void finish(std::string outcome);

    boost::asio::any_io_executor main_;
    std::shared_ptr<ContinuationCoordinator> controller_;
    AgentExecutionSurface surface_;
    Uuid reservationID_ = platform::randomUuid();

    Published<AccountContext> account_;
    Published<std::string> name_;
    Published<std::optional<std::string>> result_{std::nullopt};
    Published<bool> busy_{false};
    Published<std::string> workspace_{};
    Published<std::optional<RoutingCommand>> nativeReview_{std::nullopt};
    Published<bool> editingName_{false};
};

} // namespace corvane
