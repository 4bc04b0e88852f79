#pragma once

#include <boost/describe/class.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// A qualified reading of the bound Cursor account's included usage: the account, the desktop
// version and composer model route it was qualified under, and the included monthly limit the
// user confirmed.
struct CursorUsageQualification {
    static constexpr std::string_view invalid = "Cursor usage qualification is invalid";

    std::string accountID;
    std::string desktopVersion;
    std::string model;
    std::int64_t includedLimitCents = 0;

    // Whether the registry may keep it for the bound account: it belongs to that account, names
    // a real desktop version (not empty, not "unknown", at most 64 characters) and a model (not
    // empty, at most 256 characters), and a limit from 1 cent to 10 million dollars.
    bool isValid(const std::optional<std::string>& authorizedAccountID) const;

    friend bool operator==(const CursorUsageQualification&, const CursorUsageQualification&) = default;
};
BOOST_DESCRIBE_STRUCT(CursorUsageQualification, (), (accountID, desktopVersion, model, includedLimitCents))

} // namespace corvane
