#pragma once

// Conversations that a test scripts, behind the continuation engine's chats, admission, opening
// and unloading, and behind the work queue engine's read and submit, so that both engines see one
// world. The test edits `chats` between steps (and while a call is held), and holds a stage at its
// next call to change the world or the engine in the middle of an operation.

#include "domain/agent/CodexThreadState.hpp"
#include "domain/work/ContinuationConfiguration.hpp"
#include "engine/continuation/ChatOpening.hpp"
#include "engine/continuation/ChatUnloading.hpp"
#include "engine/continuation/ContinuationChats.hpp"
#include "engine/continuation/ResumeAdmission.hpp"
#include "engine/work/CodexWorkChats.hpp"
#include "tests/support/ParkedWaits.hpp"

#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane::testing {

class ScriptedChatWorld final : public ContinuationChats,
                                public ResumeAdmission,
                                public ChatOpening,
                                public ChatUnloading {
public:
    // A stage of the world; its calls can be held.
    enum class Stage { scan, read, queue, admit, prepare, unload };

    struct Delivery {
        std::string thread;
        std::string message;
        std::optional<Uuid> admitted; // the account the dispatch admitted for the send
    };

    // What a scan reports, in order; a read finds a conversation here by its id (exact text).
    std::vector<CodexThreadState> chats;
    std::string connection = "Connected to Codex service";
    std::optional<std::string> scanIssue;
    // When set, the next calls fail with it.
    std::exception_ptr scanFailure;
    std::exception_ptr queueFailure;
    std::exception_ptr admitFailure;
    std::exception_ptr prepareFailure;
    std::exception_ptr unloadFailure;
    // The account context that admission names.
    std::optional<Uuid> admitted;
    // Called by every delivery before it is logged (and before queueFailure is thrown).
    std::function<void(const std::string& thread, const std::string& message)> onQueue;
    // Reads of these keys fail with the error.
    std::map<std::string, std::exception_ptr> readFailures;

    // What the closures were asked, in order.
    int scans = 0;
    // Programs resolved; the n-th is named "program n".
    int programs = 0;
    // The program each stage after the resolution was run by, by its name ("" for none).
    std::vector<std::pair<Stage, std::string>> programsRun;
    std::vector<std::string> reads;
    std::vector<Delivery> deliveries;
    int admissions = 0;
    std::vector<std::string> prepared;
    std::vector<std::string> unloaded;

    // Adds a conversation and gives access to it.
    CodexThreadState& add(CodexThreadState chat);
    // The conversation with the id, if any.
    CodexThreadState* find(std::string_view id);

    // The next call of the stage waits, before it looks at the world, until release(stage).
    void holdNext(Stage stage);
    void release(Stage stage);
    // Whether a held call is waiting now.
    bool waiting(Stage stage) const { return waiting_.contains(stage); }

    // The continuation engine's view. A read of an id the world does not hold gives an unknown
    // conversation without issue; every message can be given; a delivery goes through the queue
    // stage, an admission names `admitted`, an opening goes through the prepare stage and an
    // unloading through the unload stage.
    asio::awaitable<ContinuationScan> scan(ContinuationConfiguration configuration) override;
    asio::awaitable<DispatchProgram> program(ConversationRef thread,
                                             ContinuationConfiguration configuration) override;
    asio::awaitable<CodexThreadState> read(ConversationRef thread, ContinuationConfiguration configuration,
                                           DispatchProgram program) override;
    std::optional<std::string> refusal(const ConversationRef& thread,
                                       std::string_view message) const override;
    asio::awaitable<void> deliver(ConversationRef thread, std::string message,
                                  ContinuationConfiguration configuration, std::optional<Uuid> admitted,
                                  DispatchProgram program) override;
    asio::awaitable<std::optional<Uuid>> admit(ConversationRef thread, CodexThreadState chat,
                                               std::string message, ContinuationConfiguration configuration,
                                               DispatchProgram program) override;
    asio::awaitable<void> open(ConversationRef thread, ContinuationConfiguration configuration,
                               DispatchProgram program) override;
    asio::awaitable<void> unload(ConversationRef thread, ContinuationConfiguration configuration) override;
    // The work queue's view of the same conversations: a read's work state (its phase and final
    // response as the conversation states them), and deliveries logged with the continuation
    // engine's, through the queue stage.
    std::shared_ptr<CodexWorkChats> workChats();

    // The agent's side. A new turn of the conversation takes up the message now and runs; it
    // ends completed with the final response, or failed at a usage limit that resets then.
    void startTurn(std::string_view id, std::string turn, std::string message, Date now);
    void finishTurn(std::string_view id, std::string finalResponse);
    void failAtUsageLimit(std::string_view id, std::string failureID, Date resetsAt, Date now);

private:
    asio::awaitable<void> pass(Stage stage);

    std::set<Stage> held_;
    std::set<Stage> waiting_;
    ParkedWaits<Stage, bool> parked_;
};

} // namespace corvane::testing
