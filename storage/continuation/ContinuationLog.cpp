/*
 * Stores continuation attempts through the shared legacy-log functions, which take the record type
 * and the path.
 */
#include "storage/continuation/ContinuationLog.hpp"

#include "storage/continuation/LegacyLogFile.hpp"

namespace corvane {

std::vector<ContinuationAttempt> ContinuationLog::all() const {
    return legacylog::readLeniently<ContinuationAttempt>(path_);
}

void ContinuationLog::append(const ContinuationAttempt& attempt) const {
    legacylog::append(path_, attempt);
}

// Read strictly, unlike all(), so that a damaged log stops the import before migrate appends
// anything.
std::vector<ContinuationAttempt> legacyAttempts(const std::filesystem::path& path) {
    return legacylog::readStrictly<ContinuationAttempt>(path);
}

} // namespace corvane
