/*
 * Checks a reading against the bound account and fixed bounds, counting text lengths in graphemes,
 * so a letter with a combining accent counts once.
 */
#include "domain/cursor/CursorUsageQualification.hpp"

#include "domain/text/Graphemes.hpp"

namespace corvane {
namespace {

constexpr std::size_t maximumVersionLength = 64;
constexpr std::size_t maximumModelLength = 256;
constexpr std::int64_t maximumLimitCents = 1'000'000'000;

} // namespace

bool CursorUsageQualification::isValid(const std::optional<std::string>& authorizedAccountID) const {
    // An absent authorized account never equals a string, so without one no reading is valid.
    return authorizedAccountID == accountID && !desktopVersion.empty() && desktopVersion != "unknown" &&
           text::graphemeCount(desktopVersion) <= maximumVersionLength && !model.empty() &&
           text::graphemeCount(model) <= maximumModelLength && includedLimitCents >= 1 &&
           includedLimitCents <= maximumLimitCents;
}

} // namespace corvane
