/*
 * Helps journals open by wording the current exception and testing whether a path is occupied.
 */
#include "engine/store/JournalStart.hpp"

#include <exception>

namespace corvane::journalStart {

std::string describeCurrentError() {
    try {
        throw;
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown storage error";
    }
}

bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload reports failure without throwing, and symlink_status does not follow
    // links.
    return std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
}

} // namespace corvane::journalStart
