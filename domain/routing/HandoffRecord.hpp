#pragma once

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/json/JsonFwd.hpp"
#include "domain/routing/HandoffPhase.hpp"
#include "domain/work/WorkCheckpoint.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>

namespace corvane {

// The durable trace of one move of a work-queue task from the chat that held it to another chat
// on a chosen account, with the checkpoint it carried. `HandoffRecord{id, task, source,
// destination, account, checkpoint, date}` is a new, prepared record.
struct HandoffRecord {
    Uuid id;
    Uuid taskID;
    ConversationRef sourceThread;
    ConversationRef destinationThread;
    Uuid accountID; // the AccountContext the task is handed to
    WorkCheckpoint checkpoint;
    Date date; // when it was prepared
    HandoffPhase phase = HandoffPhase::prepared;
    std::optional<Uuid> runID{};     // the run that carries the handoff; once set, never another
    std::optional<Date> startedAt{}; // present only once started

    enum class Move {
        applied,   // the phase (and run, start time) changed
        unchanged, // the record already stood there
        refused,   // not an allowed move, or another run than the recorded one
    };

    // Applies a requested phase change, naming the run when the request does. A request for the
    // current phase with no run or the recorded run changes nothing; a move the phase table does
    // not allow, or one naming a run other than the recorded one, is refused and changes nothing.
    // An allowed move sets the phase, the run when named, and `startedAt` = `now` on `started`.
    Move move(HandoffPhase to, const std::optional<Uuid>& run, Date now);

    // After the application stopped, a submission in flight has an unknown outcome: a record
    // still `submitting` becomes `uncertain`.
    void settleInterruptedSubmission();

    friend bool operator==(const HandoffRecord&, const HandoffRecord&) = default;
};
BOOST_DESCRIBE_STRUCT(HandoffRecord, (),
                      (id, taskID, sourceThread, destinationThread, accountID, checkpoint, date, phase, runID,
                       startedAt))

namespace json {
// The generic record form, with the threads read as the work queue's (`Codec<WorkTarget>`): a
// record holds the chats of a task and of a target.
template <>
struct Codec<HandoffRecord> {
    static Json encode(const HandoffRecord& value, const Context& context);
    static HandoffRecord decode(const Json& value, const Context& context);
};
} // namespace json

} // namespace corvane
