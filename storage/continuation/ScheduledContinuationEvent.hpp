#pragma once

#include "domain/core/Date.hpp"
#include "domain/core/Uuid.hpp"

#include <boost/describe/class.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvane {

// What one event of the older schedule log says about a conversation's schedule.
namespace scheduledContinuationKind {

struct Armed {
    static constexpr std::string_view caseName = "armed";
    friend bool operator==(const Armed&, const Armed&) = default;
};
BOOST_DESCRIBE_STRUCT(Armed, (), ())

struct Disarmed {
    static constexpr std::string_view caseName = "disarmed";
    friend bool operator==(const Disarmed&, const Disarmed&) = default;
};
BOOST_DESCRIBE_STRUCT(Disarmed, (), ())

// The schedule's message went out with the attempt of this id.
struct Fired {
    static constexpr std::string_view caseName = "fired";
    Uuid attemptID;
    friend bool operator==(const Fired&, const Fired&) = default;
};
BOOST_DESCRIBE_STRUCT(Fired, (), (attemptID))

} // namespace scheduledContinuationKind

using ScheduledContinuationKind =
    std::variant<scheduledContinuationKind::Armed, scheduledContinuationKind::Disarmed,
                 scheduledContinuationKind::Fired>;

// One line of the older schedule log "continuation-scheduled.jsonl". Dates are ISO 8601 texts
// with whole seconds; absent optional keys are left out.
struct ScheduledContinuationEvent {
    using Kind = ScheduledContinuationKind;

    Uuid id;
    Date date;
    std::string thread;
    std::string message;
    Kind kind;
    std::optional<std::string> chat{}; // the conversation's name
    std::optional<Date> resetsAt{};    // when the usage limit that stopped the conversation resets
    std::optional<Date> sendAt{};      // a send time the user chose
    std::optional<Date> failedAt{};    // when the conversation stopped at the usage limit

    bool isArmed() const { return std::holds_alternative<scheduledContinuationKind::Armed>(kind); }

    // A timer set for a chosen time rather than a recovery from a usage-limit stop.
    bool isManualTimer() const { return sendAt && !failedAt; }

    // `sendAt`; else `resetsAt` plus the delay; else nothing.
    std::optional<Date> dueAt(double resetDelay) const;

    // The usage-limit stop the event stands for: `failedAt`, else the event's own date; nothing for
    // a manual timer.
    std::optional<Date> failureDate() const;

    // A new event (new id, dated `now`) of the given kind about the same schedule.
    ScheduledContinuationEvent closed(Kind newKind, Date now) const;

    friend bool operator==(const ScheduledContinuationEvent&, const ScheduledContinuationEvent&) = default;
};
BOOST_DESCRIBE_STRUCT(ScheduledContinuationEvent, (),
                      (id, date, thread, message, kind, chat, resetsAt, sendAt, failedAt))

} // namespace corvane
