/*
 * Works out when a schedule event is due and which stop it stands for from its optional dates, and
 * derives follow-up events from it.
 */
#include "storage/continuation/ScheduledContinuationEvent.hpp"

#include "platform/RandomIdSource.hpp"

namespace corvane {

std::optional<Date> ScheduledContinuationEvent::dueAt(double resetDelay) const {
    if (sendAt)
        return sendAt;
    if (resetsAt)
        return resetsAt->advanced(resetDelay);
    return std::nullopt;
}

std::optional<Date> ScheduledContinuationEvent::failureDate() const {
    if (isManualTimer())
        return std::nullopt;
    return failedAt.value_or(date);
}

ScheduledContinuationEvent ScheduledContinuationEvent::closed(Kind newKind, Date now) const {
    ScheduledContinuationEvent event = *this;
    // Only id, date and kind change; the copied `resetsAt` lets hasHandled match the new event
    // too.
    event.id = platform::randomUuid();
    event.date = now;
    event.kind = std::move(newKind);
    return event;
}

} // namespace corvane
