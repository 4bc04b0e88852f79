#include "storage/continuation/ContinuationLog.hpp"

#include "storage/continuation/LegacyLogFile.hpp"

namespace corvane {

std::vector<ContinuationAttempt> ContinuationLog::all() const {
    return legacylog::readLeniently<ContinuationAttempt>(url_);
}

void ContinuationLog::append(const ContinuationAttempt& attempt) const {
    legacylog::append(url_, attempt);
}

std::vector<ContinuationAttempt> legacyAttempts(const std::filesystem::path& url) {
    return legacylog::readStrictly<ContinuationAttempt>(url);
}

} // namespace corvane
