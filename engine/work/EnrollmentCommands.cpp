// The commands that enrol, release and GUI-qualify the chats the queue may send work to.

#include "engine/work/EnrollmentCommands.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/OwnedThreadKeys.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "engine/work/DispatchRules.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace corvane {
namespace {

constexpr std::string_view unknownKeyForm = "Enroll an existing chat UUID";
constexpr std::string_view workspaceRefused = "Choose an existing absolute workspace directory";
constexpr std::string_view enrolledOrFull = "That chat is already enrolled, or the target limit was reached";
constexpr std::string_view chatNotVerified = "Chat must be idle with a verified matching local workspace";
constexpr std::string_view cursorNotVerified = "Cursor account or execution surface is not verified";
constexpr std::string_view nativeUnavailable = "Native adapter is unavailable";
constexpr std::string_view nativeWorkspaceChanged = "Native workspace changed";
constexpr std::string_view enrollmentChanged = "Enrollment changed; review the selected connection again";
constexpr std::string_view chatStillUsed = "Complete or cancel this chat's queued work before releasing it";
constexpr std::string_view notEnrolled = "That chat is not enrolled";
constexpr std::size_t mostTargets = 50;

// The directory a requested workspace names, resolved; nothing for relative text (which would be
// resolved against this process's folder) or for anything but an existing directory.
std::optional<std::string> enrollableWorkspace(std::string_view requested) {
    if (!platform::isAbsolutePath(requested))
        return std::nullopt;
    std::string resolved = platform::canonicalPath(requested);
    std::error_code error;
    // The error_code overload reports a missing or unreadable path as no directory instead of
    // throwing.
    if (!std::filesystem::is_directory(resolved, error))
        return std::nullopt;
    return resolved;
}

// Whether the queue can take one more target that it does not own yet.
bool admitsTarget(const WorkQueueSnapshot& queue, std::string_view codexHome, const ConversationRef& thread) {
    // 49 targets leave room for one more, 50 do not. Ownership is compared by equivalence form
    // rather than by the key as written.
    return queue.targets.size() < mostTargets &&
           !ownedThreadKeys(queue, codexHome).contains(thread.equivalenceForm());
}

// An idle, current chat under the key that works in the workspace, as an absolute path.
bool isIdleInWorkspace(const CodexWorkState& chat, const ConversationRef& key, const std::string& workspace) {
    const CodexThreadState& thread = chat.thread;
    // A missing archived flag counts as not archived and a missing availability flag as available;
    // only an explicit value rules the chat out.
    if (thread.id != key || !thread.known || thread.archived.value_or(false) ||
        !thread.availableForNewWork.value_or(true))
        return false;
    if (!dispatchRules::reportsWorkspace(chat.workspace, workspace))
        return false;
    // Completed and failed chats pass as well as idle ones; running and unknown do not, since
    // either may have a turn under way.
    return chat.phase != CodexWorkState::Phase::running && chat.phase != CodexWorkState::Phase::unknown;
}

// A Cursor chat of the configuration's verified account, run by this user under the key.
bool isVerifiedCursorChat(const CodexWorkState& chat, const ConversationRef& key,
                          const WorkQueueConfiguration& configuration, std::uint32_t owner) {
    // An absent identity, Cursor configuration or account identifier fails the test, so missing
    // evidence never counts as a match.
    const auto& identity = chat.thread.identity;
    return identity && identity->provider == AgentProvider::cursor && key == identity->cursorTarget() &&
           configuration.cursor && configuration.cursor->accountID &&
           *configuration.cursor->accountID == identity->accountID && identity->owner == owner;
}

// A finished task holds no chat. An unfinished one holds its current chat, its origin chat and
// each chat a run was delivered to, so releasing an earlier chat after a handoff is refused too.
bool usesChat(const WorkItem& task, const ConversationRef& key) {
    if (isTerminal(task.state))
        return false;
    return task.thread == key || task.originThread == key ||
           std::ranges::any_of(task.runs, [&](const WorkRun& run) { return run.delivery.thread == key; });
}

} // namespace

// Checks the request against the queue, observes the chat, builds the target from what was
// observed, lets the native adapter replace it, fills in a missing account and saves last. A
// refusal at any step leaves the target list untouched. Both arguments are taken by value because
// they must outlive the suspensions.
asio::awaitable<void> EnrollmentCommands::enroll(workQueueCommand::Enroll request,
                                                 ContinuationConfiguration configuration) {
    const std::optional<ConversationRef>& named = request.thread.reference();
    if (!named || !named->isWellFormed())
        throw Refusal::invalid(std::string(unknownKeyForm));
    // The canonical form is used from here on, so the ownership check, the observation and the
    // target built below all speak of the same key.
    const ConversationRef key = named->canonical();
    const std::optional<std::string> workspace = enrollableWorkspace(request.workspace);
    if (!workspace)
        throw Refusal::invalid(std::string(workspaceRefused));
    const std::string codexHome = state_.store.journal().codexHome();
    if (!admitsTarget(state_.store.value(), codexHome, key))
        throw Refusal::invalid(std::string(enrolledOrFull));

    // Noted before the first wait: a generation that moves while the chat is observed means the
    // checks above were made on an older queue.
    const std::int64_t generation = state_.store.generation();
    const CodexWorkState chat = co_await with_.chats.observe(key, configuration);
    if (state_.store.generation() != generation || !isIdleInWorkspace(chat, key, *workspace))
        throw Refusal::invalid(std::string(chatNotVerified));
    const bool cursorKey = key.isCursorTarget();
    const std::uint32_t owner = state_.store.journal().owner();
    if (cursorKey && !isVerifiedCursorChat(chat, key, state_.store.value().configuration, owner))
        throw Refusal::invalid(std::string(cursorNotVerified));

    const auto& identity = chat.thread.identity;
    const auto scoped = key.scopedCodexConversation();
    // When the chat reports an identity, its executable is used, and its data root too unless the
    // key is a Cursor one, which keeps the journal's Codex home. An account scoped into the key
    // takes precedence over the account the chat reports.
    WorkTarget target{
        .thread = key,
        .name = chat.thread.name,
        .executable = identity ? identity->executable : with_.codex->executable(configuration),
        .codexHome = identity && !cursorKey ? identity->dataRoot : codexHome,
        .owner = owner,
        .workspace = *workspace,
        .guiQualified = false,
        .identity = identity,
        .accountContextID = scoped ? std::optional(scoped->accountID) : chat.thread.accountContextID,
        .product = chat.thread.product,
    };

    if (const std::optional<NativeSessionReference> session = key.nativeSession()) {
        if (!with_.native)
            throw Refusal::unavailable(std::string(nativeUnavailable));
        // The adapter's answer replaces the whole target built above, including its account, so
        // the workspace has to be compared again.
        target = co_await with_.native->target(*session);
        if (target.workspace != *workspace)
            throw Refusal::invalid(std::string(nativeWorkspaceChanged));
    }
    // Only a target still without an account is looked up. If none is found, the chat is enrolled
    // without one.
    if (with_.routing && !target.accountContextID) {
        const std::optional<AccountContext> account = co_await with_.routing->account(target);
        if (account)
            target.accountContextID = account->id;
        if (state_.store.generation() != generation)
            throw Refusal::unavailable(std::string(enrollmentChanged));
    }
    // Without an account lookup nothing rechecked the queue after the registry's answer: check
    // the limit and the ownership again, so that no chat is ever enrolled twice.
    if (!admitsTarget(state_.store.value(), codexHome, key))
        throw Refusal::invalid(std::string(enrolledOrFull));
    state_.store.save([&](WorkQueueSnapshot& queue) { queue.targets.push_back(std::move(target)); });
}

// Tests for use first and erases afterwards. Releasing a chat that is not enrolled is not refused;
// it erases nothing and still saves.
void EnrollmentCommands::removeTarget(const ConversationRef& thread) {
    if (std::ranges::any_of(state_.store.value().items,
                            [&](const WorkItem& task) { return usesChat(task, thread); }))
        throw Refusal::invalid(std::string(chatStillUsed));
    state_.store.save([&](WorkQueueSnapshot& queue) {
        std::erase_if(queue.targets, [&](const WorkTarget& target) { return target.thread == thread; });
    });
}

void EnrollmentCommands::qualifyGUI(const ConversationRef& thread, bool enabled) {
    const auto& targets = state_.store.value().targets;
    const auto found = std::ranges::find(targets, thread, &WorkTarget::thread);
    if (found == targets.end())
        throw Refusal::invalid(std::string(notEnrolled));
    // The position is carried over instead of the iterator, which belongs to the store's current
    // value and need not belong to the queue that save hands in.
    const auto index = found - targets.begin();
    state_.store.save([&](WorkQueueSnapshot& queue) { queue.targets[index].guiQualified = enabled; });
}

} // namespace corvane
