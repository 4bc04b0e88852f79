/*
 * Sorts a failed delivery by rethrowing its stored exception and catching it by type, which lets
 * the dispatch choose between another try, giving up and an uncertain end.
 */
#include "engine/continuation/DeliveryFailure.hpp"

#include "domain/core/Refusal.hpp"
#include "networking/codex/CodexQueueError.hpp"

namespace corvane {

bool provenUnsent(const std::exception_ptr& failure) {
    try {
        // The pointer must hold an exception: rethrowing a null one is undefined behaviour.
        std::rethrow_exception(failure);
    } catch (const CodexQueueError& error) {
        return error.kind() == CodexQueueError::Kind::setup ||
               error.kind() == CodexQueueError::Kind::couldNotRun;
    } catch (const Refusal& refusal) {
        return refusal.kind() == Refusal::Kind::unsent;
    } catch (...) {
        return false;
    }
}

std::optional<std::string> lastingStartFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CodexQueueError& error) {
        // Whatever passes here also counts as unsent above, which the dispatch's give-up branch
        // relies on.
        if (error.kind() == CodexQueueError::Kind::couldNotRun && error.lasting())
            return error.detail();
        // A setup failure lands here too, so it resets the dispatch's count of lasting failures.
        return std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace corvane
