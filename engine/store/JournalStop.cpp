#include "engine/store/JournalStop.hpp"

#include "domain/core/IoFault.hpp"
#include "engine/store/JournalStart.hpp"

namespace corvane::journalStop {

std::string issue(std::string_view prefix) {
    std::string told(prefix);
    try {
        throw;
    } catch (const IoFault& fault) {
        return told + fault.what() + " " + std::string(remedy);
    } catch (...) {
        return told + journalStart::describeCurrentError();
    }
}

} // namespace corvane::journalStop
