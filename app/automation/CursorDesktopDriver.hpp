#pragma once

#include "app/automation/CursorDesktopPlatform.hpp"
#include "domain/agent/AgentCapability.hpp"
#include "domain/agent/AgentTargetIdentity.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/cursor/CursorAccount.hpp"
#include "domain/cursor/CursorDesktopCreation.hpp"
#include "domain/cursor/CursorDesktopModel.hpp"
#include "domain/cursor/CursorUsageQualification.hpp"
#include "domain/work/WorkAllowance.hpp"
#include "platform/accessibility/AXElement.hpp"
#include "storage/cursor/CursorInstallation.hpp"

#include <array>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace corvane {

namespace asio = boost::asio;

namespace platform {
struct RunningApplication;
}

// The one object through which the application drives Cursor's desktop app, and the toolkit of
// bounded Accessibility reads that every desktop step rests on: element walks, the target
// window, the target composer, the selection and model-route checks, window and activity checks
// and diagnostics. Main thread only; it keeps no timers and persists nothing.
//
// Failures the driver raises itself are CodexQueueError: couldNotRun with the reason for a step
// held or refused before any irreversible press, rejected only for a press whose outcome is not
// known. Failures of the services it calls pass on unchanged.
class CursorDesktopDriver {
public:
    // The last proof that a chat's composer used the qualified model route with fresh usage
    // evidence.
    struct ModelAdmission {
        AgentTargetIdentity identity;
        std::string model; // the model label that was verified
        Date observedAt;   // when the usage evidence behind the admission was observed
        friend bool operator==(const ModelAdmission&, const ModelAdmission&) = default;
    };

    // The dispatch text recorded for a dispatch and target, or nothing.
    using RecordedDraft = std::function<std::optional<std::string>(const Uuid&, const AgentTargetIdentity&)>;

    // A resolved target: its one window and its one composer.
    struct Target {
        platform::AXElement window;
        platform::AXElement composer;
    };

    // Windows of a process in the window server's list.
    struct WindowCensus {
        int onScreen = 0;
        int elsewhere = 0;
        std::vector<CursorDesktopCreation::Frame> frames; // of the on-screen ones
    };

    // The Cursor desktop versions whose Settings, composer and Send layouts are qualified.
    static constexpr std::array<std::string_view, 3> qualifiedVersions{"3.29.9", "3.29.15", "3.30.8"};
    // The labels of the control that stops a chat's generation.
    static constexpr std::array<std::string_view, 3> stopLabels{"Stop", "Stop generating", "Stop generation"};
    // The one model route that desktop work may use.
    static constexpr std::string_view autoBalance = "Auto Balance";
    static constexpr std::size_t walkBound = 4000; // a walk must hold fewer elements
    static constexpr std::size_t diagnosticWalkBound = 1000;
    static constexpr double targetMessagingTimeout = 0.3;
    static constexpr double diagnosticSeconds = 2.0;
    static constexpr double admissionSeconds = 60.0;
    static constexpr double shortWaitSeconds = 0.05;
    static constexpr double minimumIdleSeconds = 5.0;

    static constexpr std::string_view walkTooLarge =
        "Cursor Accessibility tree exceeds the qualified inspection bound";
    static constexpr std::string_view notOnlyInstance =
        "The selected local Cursor desktop must be the only running instance";
    static constexpr std::string_view ambiguousWindow =
        "Cursor window ownership is ambiguous; keep one target window open";
    static constexpr std::string_view desktopNotReady =
        "Cursor delivery waits for the owner's unlocked desktop";
    static constexpr std::string_view identityChanged =
        "Cursor account, local execution or workspace identity changed";
    static constexpr std::string_view notTrusted = "Allow Accessibility access for Cursor desktop delivery";
    static constexpr std::string_view noUniqueControl =
        "Cursor does not expose this chat's UUID as a unique native conversation control";
    static constexpr std::string_view noEmptyComposer =
        "Cursor must expose one empty local composer through Accessibility; existing drafts stay untouched";

    // Starts suspended, with no admission and generation 0. `main` is the main thread's executor,
    // `pool` the shared background one; `installation` is where Cursor lives (CursorLocations).
    CursorDesktopDriver(asio::any_io_executor main, asio::any_io_executor pool,
                        CursorDesktopPlatform platform, RecordedDraft recordedDraft,
                        CursorInstallation installation);
    CursorDesktopDriver(const CursorDesktopDriver&) = delete;
    CursorDesktopDriver& operator=(const CursorDesktopDriver&) = delete;

    // The Cursor runtime is the only writer of `suspended` and `suspensionGeneration`; a pause or
    // a stop also empties `modelAdmission`. No operation presses or types while suspended.
    bool suspended = true;
    std::uint64_t suspensionGeneration = 0;
    CursorInstallation installation;
    std::optional<ModelAdmission> modelAdmission;
    RecordedDraft recordedDraft;

    // Operations.

    // Makes Cursor fetch a new included-usage snapshot through its own Settings and waits until
    // one observed at most 1 s before the Settings press is stored; `manual` for the user's
    // explicit check, which may bring Cursor's one window forward itself. Settings is closed
    // again at every end once it was opened. On the main executor.
    asio::awaitable<void> refreshIncludedUsage(CursorAccount account, CursorUsageQualification qualification,
                                               bool manual);
    // The included allowance behind the target's chat, given out only when the chat is proved, before
    // and after the reading, to be Cursor's selected local chat with one empty composer on the
    // account's model route; records that proof as the model admission. Clears the admission first.
    WorkAllowance readIncludedUsage(const CursorAccount& account, const AgentTargetIdentity& target,
                                    const CursorUsageQualification& qualification);
    // Whether the target's chat and composer can take a desktop message now. Never fails.
    AgentCapability preflight(const AgentTargetIdentity& target) const;
    // Types the text into the target's empty composer in one write, reads it back, proves the
    // target twice more and presses the one Send control. Every failure before the press leaves
    // the composer as it is; only an inconclusive press fails as rejected.
    asio::awaitable<void> deliver(AgentTargetIdentity target, std::string text,
                                  std::optional<Date> usageDeadline);
    // The re-check before Send at `stage` ("after text entry", "before Send").
    void preSendCheck(const AgentTargetIdentity& target, const Target& resolved, std::string_view text,
                      const std::optional<Date>& usageDeadline, std::string_view stage) const;
    // What sits in the target's composer, as "; staged draft: ..." for a held preflight, or empty.
    std::string stagedDraftDiagnostic(const AgentTargetIdentity& target) const;
    // The bounded qualification message of a dispatch: its marker line, a line feed, the prompt.
    static std::string dispatchText(const Uuid& dispatchID);
    static bool isQualifiedVersion(std::string_view version);

    // Chat creation and the creation page.

    // Opens one new local chat next to the preparation's source with a single press of Cursor's
    // "New Chat" control and returns the source identity with the new conversation. `generation`
    // is the suspension generation the caller read when it began; `pressed` (never null), shared
    // with the caller and false on entry, is set immediately before the press. Nothing waits before the
    // press; after it the new chat is looked for every 0.15 s for 3 s and accepted only when it is proved to
    // be the one this press made. A failure with `pressed` set is never repeated.
    asio::awaitable<AgentTargetIdentity> createChat(CursorDesktopPreparation preparation,
                                                    std::uint64_t generation, std::shared_ptr<bool> pressed);
    // What Cursor's chat-creation page exposes around the identity's chat, as the reason of an
    // unqualified capability. With a setup action and the chat's unresolved creation reservation,
    // first takes that one explicit step on the page (opening the environment picker, choosing
    // "This Mac", pressing "Repositories").
    asio::awaitable<AgentCapability>
    inspectCreation(AgentTargetIdentity identity, bool reserved,
                    std::optional<CursorDesktopCreation::SetupAction> action);
    // The elements described exactly "Prompt", whatever their role.
    std::vector<platform::AXElement> promptFields(std::span<const platform::AXElement> elements) const;
    // Whether a button among the elements carries one of the labels.
    bool hasButtonLabelled(std::span<const platform::AXElement> elements,
                           std::span<const std::string_view> labels) const;
    // The buttons, pop-up and menu buttons, menu items, rows and radio buttons among the elements.
    std::vector<platform::AXElement> actionableControls(std::span<const platform::AXElement> elements) const;
    std::vector<CursorDesktopCreation::Control>
    creationControls(std::span<const platform::AXElement> elements) const;
    // "<role>: <label>" per element, the label on one line and cut to 80 characters.
    std::vector<std::string> controlSummaryLines(std::span<const platform::AXElement> elements) const;
    // "; " and the environment lines: the local-environment triggers among the elements, and the
    // "Select Instance" containers of the identity's running Cursor with their options.
    std::string environmentDiagnostics(std::span<const platform::AXElement> elements,
                                       const AgentTargetIdentity& identity) const;
    // The pop-up buttons whose label marks the local environment for the action.
    std::vector<platform::AXElement> environmentPickers(std::span<const platform::AXElement> elements,
                                                        CursorDesktopCreation::SetupAction action) const;
    // The elements labelled exactly "Select Instance".
    std::vector<platform::AXElement>
    selectInstanceElements(std::span<const platform::AXElement> elements) const;
    // The one press of a local setup control, after re-walking the window and re-checking the page,
    // the pause state against `generation`, the version against `version`, the target and the
    // control, with nothing in between.
    void performLocalSetupAction(const platform::AXElement& control, const AgentTargetIdentity& identity,
                                 const platform::AXElement& window, std::string_view version,
                                 std::uint64_t generation) const;

    // Walks and lookups.

    // The root, then its descendants breadth first; fails with walkTooLarge when the list reaches
    // walkBound elements. No visited set: the bound also ends a cyclic tree.
    std::vector<platform::AXElement> boundedWalk(const platform::AXElement& root) const;
    // The one window of the target's one running Cursor.
    platform::AXElement targetWindow(const AgentTargetIdentity& identity) const;
    // The target's window and its one composer, after the desktop, identity, trust and selection
    // checks; with `select`, presses the chat's one control when the chat is not selected; with
    // `requireEmpty`, the composer must hold nothing but white space.
    Target resolveTarget(const AgentTargetIdentity& identity, bool requireEmpty, bool select) const;
    bool isComposer(const platform::AXElement& element) const;
    // Which conversation the window shows as selected, as a diagnostic text.
    std::string identifierInspection(const platform::AXElement& window, std::string_view expected) const;
    // What lies around a composer, up to four ancestors, as a diagnostic text.
    std::string promptControlsDiagnostic(const platform::AXElement& composer) const;
    CursorDesktopModel::Control modelControl(const platform::AXElement& element) const;
    // Whether the admission holds for the target, is at most 60 s old, and the composer still
    // shows its model route.
    bool modelAdmitted(const AgentTargetIdentity& identity, const platform::AXElement& composer) const;
    // Whether the window shows the identity's conversation as its one selected tab, radio button
    // or row.
    bool selectionConfirmed(const platform::AXElement& window, const AgentTargetIdentity& identity) const;
    CursorDesktopModel::ComposerScope composerScope(const platform::AXElement& composer) const;
    bool composerMatches(const platform::AXElement& composer, std::string_view expectedModel) const;

    // Window and activity checks.

    bool isAgentsWindow(const platform::AXElement& window) const;
    WindowCensus windowCensus(pid_t pid) const;
    std::optional<CursorDesktopCreation::Frame> elementFrame(const platform::AXElement& element) const;
    // Whether a step may act now: the desktop is interactive and the driver not suspended, and
    // for an automatic step Cursor is not the active application, for a manual one it is and the
    // user has been idle for at least 5 s.
    bool activityGate(bool manual, const platform::RunningApplication& cursor) const;
    // Presses the window's one "Close Settings" control while the activity gate passes; never fails.
    void closeSettings(bool manual, const platform::RunningApplication& cursor,
                       const platform::AXElement& window) const;

    // Other.

    // The account of the installation, read on the background executor.
    asio::awaitable<CursorAccount> readCursorAccount(CursorInstallation of) const;
    // 50 ms on the continuous clock; fails only when cancelled.
    asio::awaitable<void> shortWait() const;
    double uptimeSeconds() const;
    // Asks for Accessibility trust with the system's prompt, and when trusted asks every running
    // Cursor to expose its whole tree. Reports nothing.
    static void enableAccessibility(platform::Accessibility& accessibility, platform::Workspace& workspace);

    const CursorDesktopPlatform& platform() const { return platform_; }
    const asio::any_io_executor& mainExecutor() const { return main_; }

private:
    // The creation page's read-only reports.
    AgentCapability readOnlyInventory(const AgentTargetIdentity& identity) const;
    AgentCapability creationControlListing(const AgentTargetIdentity& identity) const;
    AgentCapability unboundPageReport(const platform::AXElement& window,
                                      std::span<const platform::AXElement> walked,
                                      std::span<const platform::AXElement> prompts, bool actionUnderWay,
                                      const AgentTargetIdentity& identity) const;
    // The local-environment setup step from the verified page of the reserved chat.
    asio::awaitable<AgentCapability> localSetup(AgentTargetIdentity identity,
                                                CursorDesktopCreation::SetupAction action,
                                                std::uint64_t generation, platform::AXElement window,
                                                std::vector<platform::AXElement> walked,
                                                std::vector<platform::AXElement> prompts);
    // The first running Cursor, when its bundle is the identity's executable.
    std::optional<platform::RunningApplication> runningCursorOf(const AgentTargetIdentity& identity) const;
    // Whether the driver is not suspended and no pause came since the generation was read.
    bool pauseUnchanged(std::uint64_t generation) const;
    // Whether the user has been idle for at least the seconds; an unknown idle time never is.
    bool idleFor(double seconds) const;

    // The installed Cursor version, when its bundle says.
    std::optional<std::string> installedVersion() const;
    bool interactive() const;
    // The title when it is not blank, else the description.
    std::string controlLabelOf(const platform::AXElement& element) const;
    // Whether the running Cursor of the process is the active application now.
    bool isActive(pid_t pid) const;

    asio::any_io_executor main_;
    asio::any_io_executor pool_;
    CursorDesktopPlatform platform_;
};

} // namespace corvane
