/*
 * Words the issue of a failed journal write by rethrowing the exception being handled and sorting
 * it by type.
 */
#include "engine/store/JournalStop.hpp"

#include "domain/core/ErrorDescription.hpp"
#include "domain/core/IoFault.hpp"
#include "engine/store/JournalStart.hpp"

#include <exception>

namespace corvane::journalStop {
namespace {

// The issue of the failure being handled, its sentence told by `told`.
template <typename Told>
std::string issueTold(std::string_view prefix, const Told& told) {
    std::string issue(prefix);
    try {
        // With no exception in flight this would end the program through std::terminate. IoFault
        // is caught before its base std::exception, or the remedy would not be added.
        throw;
    } catch (const IoFault& fault) {
        return issue + told(fault) + " " + std::string(remedy);
    } catch (const std::exception& error) {
        return issue + told(error);
    } catch (...) {
        return issue + journalStart::describeCurrentError();
    }
}

} // namespace

// No separator is added after the prefix: "Log: " and an IoFault saying "disk full" give "Log:
// disk full" followed by the remedy.
std::string issue(std::string_view prefix) {
    return issueTold(prefix, [](const std::exception& error) { return std::string(error.what()); });
}

std::string issue(std::string_view prefix, const std::filesystem::path& supportFolder) {
    return issueTold(prefix,
                     [&](const std::exception& error) { return describedWithFile(error, supportFolder); });
}

} // namespace corvane::journalStop
