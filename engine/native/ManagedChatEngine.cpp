/*
 * Each pass takes one routing snapshot and walks every project and chat pair in turn, settling
 * what the pair's managed chat record should say. A pair first has to pass an eligibility check,
 * then the stored record is loaded, the chat is read afresh, and a chain of conditions picks a
 * status text or starts recovery. Recovery writes the record, enrols the chat if needed and hands
 * a task to the work queue, in that order. Errors caught after the record is loaded are turned
 * into a held record, so one failing chat does not stop the others.
 */
#include "engine/native/ManagedChatEngine.hpp"

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Clock.hpp"
#include "domain/text/Graphemes.hpp"
#include "domain/text/Text.hpp"
#include "engine/routing/AccountRoutingEngine.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <algorithm>
#include <array>
#include <ranges>

namespace corvane {
namespace {

// Clears the pass flag however the pass ends.
class PassFlag {
public:
    explicit PassFlag(bool& flag)
        : flag_(flag) {
        flag_ = true;
    }
    // A copy would clear the flag when it is destroyed, while the original's pass is still
    // running.
    PassFlag(const PassFlag&) = delete;
    PassFlag& operator=(const PassFlag&) = delete;
    ~PassFlag() { flag_ = false; }

private:
    bool& flag_;
};

// Rethrowing is the way to get at the exception's type. The pointer must not be null, which
// callers ensure by testing it first.
std::string description(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
        return thrown.what();
    } catch (...) {
        return "Unknown error";
    }
}

// Only the chat's path is made canonical here, so the project's workspace must already be stored
// in that form. A chat without a workspace matches no project.
bool sameWorkspace(const std::optional<std::string>& workspace, const ProjectRoutingPolicy& project) {
    return workspace && platform::canonicalPath(*workspace) == project.workspace;
}

// Whether a message may be taken for the user's own request: not blank, not overlong, not a bare
// continuation prompt and none of this system's own messages.
bool isUserRequest(const std::string& text) {
    // These are compared with the whole trimmed, lowercased text: "Continue." is refused, while
    // "continue with the tests" still counts as a request.
    static constexpr std::array<std::string_view, 4> continuations = {"continue", "continue.", "resume",
                                                                      "resume."};
    const std::string trimmed = text::trimmed(text);
    // The length is counted in graphemes after trimming, so exactly 16,000 passes and 16,001 does
    // not.
    if (trimmed.empty() || text::graphemeCount(trimmed) > ManagedChatEngine::maximumRequestCharacters)
        return false;
    const std::string lower = text::lowercased(trimmed);
    // Both markers are matched case-sensitively on the trimmed text, not on the lowercased copy.
    // The first counts only at the start, the second anywhere.
    return std::ranges::find(continuations, lower) == continuations.end() &&
           !trimmed.starts_with("Corvane") && trimmed.find("[CORVANE-DISPATCH:") == std::string::npos;
}

// The newest user request among the chat's messages.
std::optional<CodexObservedMessage> newestRequest(const std::vector<CodexObservedMessage>& messages) {
    // Walking backwards relies on the messages being ordered oldest first. Messages that are no
    // request are skipped, so a "resume" sent after a real request still yields that request.
    for (const CodexObservedMessage& message : std::views::reverse(messages)) {
        if (isUserRequest(message.text))
            return message;
    }
    return std::nullopt;
}

// The account the chat runs under, when it is eligible for management in the project: native
// sessions are the system's own work, never managed chats.
std::optional<AccountContext> eligibleAccount(const RoutingSnapshot& snapshot,
                                              const ProjectRoutingPolicy& project,
                                              const CodexThreadState& chat, const ConversationRef& thread) {
    if (!chat.known || chat.archived == true || chat.availableForNewWork == false ||
        !sameWorkspace(chat.workspace, project) || chat.isQualification == true || thread.isNativeSession() ||
        !chat.accountContextID)
        return std::nullopt;
    // The chat's account must also appear in this pass's snapshot; one that routing does not list
    // makes the chat ineligible, as does one the project does not permit.
    const auto account = std::ranges::find(snapshot.accounts, *chat.accountContextID, &AccountContext::id);
    if (account == snapshot.accounts.end() || !project.permits(*account))
        return std::nullopt;
    return *account;
}

// Dereferences the record's task id and goal and the chat's account id, so all three must be set:
// eligibility guarantees the account, manage() the goal and recover() the task id.
WorkItem recoveryTask(const ProjectRoutingPolicy& project, const CodexThreadState& chat,
                      const ManagedChatRecord& record, IdSource& ids) {
    // An unset value counts as true, and the check kind falls back on it: a project that sets
    // neither gets GUI checks, one that sets only false here gets command checks.
    const bool requiresGUI = project.automaticRequiresGUI.value_or(true);
    std::vector<WorkCheck> checks;
    for (const std::string& name : project.automaticChecks.value_or(std::vector<std::string>{}))
        checks.push_back(WorkCheck{ids.next(), name,
                                   project.automaticCheckKind.value_or(
                                       requiresGUI ? WorkCheck::Kind::gui : WorkCheck::Kind::command)});
    WorkItem task{.id = *record.taskID,
                  .title = text::graphemePrefix(record.name, ManagedChatEngine::maximumTitleCharacters),
                  .instructions = *record.goal,
                  .thread = chat.id,
                  .acceptanceCriteria = project.automaticAcceptance.value_or(std::vector<std::string>{}),
                  .checks = std::move(checks),
                  .requiresGUI = requiresGUI};
    task.routing =
        TaskRouting{.projectID = project.id, .preferredProduct = project.preferredProduct, .priority = 0};
    // The chat's own account is the only one listed for the task's data.
    task.dataAccountIDs = std::vector<Uuid>{*chat.accountContextID};
    return task;
}

// Apart from the goal, the text is fixed. No workspace state is captured, so the checkpoint tells
// whoever continues to inspect it first.
WorkCheckpoint recoveryCheckpoint(const ManagedChatRecord& record) {
    return WorkCheckpoint{
        .completed = "Existing user turn stopped at a native usage limit.",
        .remaining = *record.goal,
        .blockers = "Usage limit in the source chat",
        .nextAction =
            "Inspect permitted source history and reconcile current workspace changes before acting.",
        .workspaceRevision = "Not captured; destination must inspect the current revision and changes.",
        .changedArtifacts = {},
    };
}

} // namespace

ManagedChatEngine::ManagedChatEngine(const asio::any_io_executor& executor, AccountRoutingEngine& routing,
                                     std::shared_ptr<ManagedChatWorkQueue> queue,
                                     std::shared_ptr<ManagedChats> chats, const EngineFacilities& facilities)
    : Actor(executor)
    , routing_(&routing)
    , queue_(std::move(queue))
    , chats_(std::move(chats))
    , clock_(facilities.clock)
    , ids_(facilities.ids) {}

asio::awaitable<void> ManagedChatEngine::observe(std::vector<CodexThreadState> chats,
                                                 ContinuationConfiguration configuration,
                                                 std::vector<ContinuationAction> actions) {
    return onStrand([this, chats = std::move(chats), configuration = std::move(configuration),
                     actions = std::move(actions)]() -> asio::awaitable<void> {
        // The strand is given up at each await, so a second call can get in during a pass. No
        // await lies between this test and setting the flag, so two calls cannot both get through.
        if (processing_)
            co_return;
        const PassFlag pass(processing_);
        Pass current{.snapshot = {}, .configuration = configuration, .actions = actions};
        try {
            current.snapshot = co_await routing_->snapshot();
        } catch (...) {
            co_return;
        }
        // A snapshot that carries an issue ends the pass before any record is read or written.
        if (current.snapshot.issue)
            co_return;
        // Pairs are handled one after another. Two projects on the same workspace each keep their
        // own record for a chat, because the record id starts with the project id.
        for (const ProjectRoutingPolicy& project : current.snapshot.projects) {
            for (const CodexThreadState& chat : chats)
                co_await manage(current, project, chat);
        }
    });
}

asio::awaitable<void> ManagedChatEngine::manage(const Pass& pass, const ProjectRoutingPolicy& project,
                                                const CodexThreadState& chat) {
    const ConversationRef& thread = chat.id;
    const std::optional<AccountContext> account = eligibleAccount(pass.snapshot, project, chat, thread);
    if (!account)
        co_return;
    std::optional<ManagedChatRecord> stored;
    try {
        // When the stored record cannot be read, nothing is written: a record built from the
        // defaults below could replace the task id and goal already kept.
        stored = co_await routing_->managedRecord(thread, project.id);
    } catch (...) {
        co_return;
    }
    ManagedChatRecord record = stored.value_or(ManagedChatRecord{
        .id = project.id.text() + ":" + chat.id.key(),
        .projectID = project.id,
        .accountID = *chat.accountContextID,
        .thread = thread,
        .name = chat.name.value_or(std::string(label(account->product))),
        .enabled = project.autoManageChats,
        .observedAt = clock_->now(),
    });
    // A record made under another account is left as it is, not moved to the chat's present
    // account.
    if (record.accountID != *chat.accountContextID)
        co_return;
    // Unless the chat was explicitly managed, the switch follows the project's current setting on
    // each pass, whatever was stored before.
    if (record.explicitlyManaged != true)
        record.enabled = project.autoManageChats;

    // An await is not allowed inside a catch handler, so the error is carried out of it and held
    // afterwards.
    std::exception_ptr failure;
    CodexWorkState state;
    std::optional<WorkItem> task;
    try {
        state = co_await chats_->read(thread, pass.configuration);
        // The chat list may be older than this read, so workspace and account are checked again; a
        // chat that has moved on is left without a write.
        if (!state.thread.known || !sameWorkspace(state.workspace, project) ||
            state.thread.accountContextID != chat.accountContextID)
            co_return;
        const std::optional<CodexObservedMessage> request = newestRequest(state.thread.messages);
        if (record.taskID) {
            task = co_await queue_->item(*record.taskID);
            // A finished task is let go only for a request from another turn. With goal turn t1
            // and a newest request from t2, the id is dropped and t2 becomes the goal below; if
            // the newest is still t1, the link stays.
            if (task && isTerminal(task->state) && request && request->turn != record.goalTurn) {
                record.taskID.reset();
                task.reset();
            }
        }
        // While a task id is on record the goal stays frozen, so a recovery that is tried again
        // works on the same request. Without a new request, an earlier goal is kept.
        if (!record.taskID && request) {
            record.goal = request->text;
            record.goalTurn = request->turn;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        co_await hold(std::move(record), failure);
        co_return;
    }

    // The action must name both this chat and its current failure, so cancelling recovery for one
    // failure does not block it for a later one.
    const auto cancelled = [&] {
        return std::ranges::any_of(pass.actions, [&](const ContinuationAction& action) {
            return action.thread == thread && action.failureID && state.thread.failureID &&
                   *action.failureID == *state.thread.failureID &&
                   action.state == ContinuationState::cancelled;
        });
    };
    const bool approved = project.automaticAcceptance && !project.automaticAcceptance->empty() &&
                          project.automaticChecks && !project.automaticChecks->empty();
    // The first condition that holds decides the status, and only the final branch can start work.
    // An existing task comes first, so its state is shown even when management is off or
    // automation is paused.
    if (task)
        record.reason = std::string(label(task->state)) + ": " + task->reason;
    else if (cancelled())
        record.reason = "The owner cancelled recovery for this failure";
    else if (!record.enabled)
        record.reason = "Observed; chat management is off";
    else if (!approved)
        record.reason = "Set approved recovery criteria and checks in the project rule";
    else if (pass.snapshot.configuration.observeOnly)
        record.reason = "Observe only; existing recovery remains independent";
    else if (pass.configuration.paused || pass.configuration.stopped)
        record.reason = "Global automation is paused";
    else if (state.phase != CodexWorkState::Phase::failed || !state.thread.failureID)
        record.reason = "Waiting for an explicit usage-limit failure; no new work inferred";
    else if (!record.goal || !record.goalTurn)
        record.reason = "Original user request unavailable; review this chat manually";
    else {
        bool recorded = false;
        try {
            // The key joins record id and goal turn and is the same one recover() passes to the
            // queue, so a request the queue already knows is not adopted again.
            recorded = co_await queue_->hasSource(record.id + ":" + *record.goalTurn);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            co_await hold(std::move(record), failure);
            co_return;
        }
        if (!recorded) {
            // recover() stores the record itself, on success and on failure, so the save at the
            // end is skipped.
            co_await recover(pass, project, chat, thread, std::move(record));
            co_return;
        }
        record.reason = "This user request already has a task record";
    }
    co_await save(std::move(record));
}

asio::awaitable<void> ManagedChatEngine::recover(const Pass& pass, const ProjectRoutingPolicy& project,
                                                 const CodexThreadState& chat, const ConversationRef& thread,
                                                 ManagedChatRecord record) {
    // An id left by an earlier attempt that never reached the queue is used again.
    if (!record.taskID)
        record.taskID = ids_->next();
    record.reason = "Recovering an approved existing request";
    std::exception_ptr failure;
    try {
        // The task id is on record before anything else happens, so that a later pass that
        // reaches recovery again reuses it.
        co_await routing_->recordManagedChat(record);
        if (!(co_await queue_->ownedThreads()).contains(chat.id.equivalenceForm()))
            co_await chats_->enroll(thread, project.workspace);
        // Adoption comes last, once the id is recorded and the chat is among the queue's threads
        // or enrolled.
        co_await queue_->adopt(recoveryTask(project, chat, record, *ids_), record.id + ":" + *record.goalTurn,
                               recoveryCheckpoint(record), pass.configuration);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The held record still carries the task id and goal, which lets a later pass resume with
        // both.
        co_await hold(std::move(record), failure);
        co_return;
    }
    record.reason = "Existing request linked to a continuous task";
    co_await save(std::move(record));
}

asio::awaitable<void> ManagedChatEngine::save(ManagedChatRecord record) {
    std::exception_ptr failure;
    try {
        // The record is passed without a move because hold() still needs its contents if the call
        // fails.
        co_await routing_->recordManagedChat(record);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        co_await hold(std::move(record), failure);
}

// Only the status text is replaced. It stores directly instead of through save(), which would call
// back here on each refusal.
asio::awaitable<void> ManagedChatEngine::hold(ManagedChatRecord record, std::exception_ptr error) {
    record.reason = "Held: " + description(error);
    try {
        co_await routing_->recordManagedChat(std::move(record));
    } catch (...) {
        // Nothing more to do in this pass: the next one tries again.
    }
}

} // namespace corvane
