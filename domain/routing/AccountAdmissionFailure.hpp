#pragma once

#include "domain/core/Error.hpp"

#include <optional>
#include <string>

namespace corvane {

struct AccountBudget;
struct WorkAllowance;

// The routing engine's refusal to admit an account for a dispatch; what() is the budget
// admission's reason, shown to the user unchanged.
class AccountAdmissionFailure : public Error {
public:
    enum class Kind {
        capacity,    // a reported window is used up or at a matching ceiling
        unavailable, // every other refusal
    };

    static AccountAdmissionFailure capacity(const std::string& reason) { return {Kind::capacity, reason}; }
    static AccountAdmissionFailure unavailable(const std::string& reason) {
        return {Kind::unavailable, reason};
    }

    // The refusal with `reason`: capacity when the allowance reports a window used to at least
    // 100 percent or to at least the percent of a cap of `budget` that matches it, whatever the
    // reason says; otherwise unavailable.
    static AccountAdmissionFailure refusing(const std::string& reason,
                                            const std::optional<WorkAllowance>& allowance,
                                            const AccountBudget& budget);

    Kind kind() const { return kind_; }

private:
    AccountAdmissionFailure(Kind kind, const std::string& reason)
        : Error(reason)
        , kind_(kind) {}

    Kind kind_;
};

} // namespace corvane
