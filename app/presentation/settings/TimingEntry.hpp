#pragma once

#include "app/presentation/PlatformReach.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The two timing values the Advanced page takes as typed text: the fallback retry delay of
// Codex continuation and the screen check interval. Both are checked together and saved as one
// change, or neither is. Where no terminal screen is read the interval is not offered, and its
// saved value is checked with the delay unchanged.
struct TimingEntry {
    static constexpr std::string_view invalidMessage =
        "Use 1–1440 minutes and a 1–10 second interval. The saved schedule is unchanged.";
    static constexpr std::string_view invalidRetryMessage =
        "Use 1–1440 minutes. The saved schedule is unchanged.";

    // What a refusal says: of the delay alone where the interval is not offered.
    static std::string_view refusal(PlatformReach reach = PlatformReach::thisSystem()) {
        return reach.terminalScreens ? invalidMessage : invalidRetryMessage;
    }

    std::int64_t retryMinutes = 0;
    double pollSeconds = 0;

    // Both values when both texts are valid: the retry delay is an optional sign and decimal
    // digits only, from 1 to 1440; the interval is the whole text read as a locale-independent
    // floating-point number (exponent, hexadecimal, "inf" and "nan" forms read too), not starting
    // with white space, finite and from 1 to 10.
    static std::optional<TimingEntry> parse(std::string_view retryText, std::string_view pollText);

    // The texts the fields start from: the minutes as a whole number, the interval in the shortest
    // decimal that reads back as the same number, always with a fraction ("2.0", "1.5").
    static std::string retryText(std::int64_t minutes);
    static std::string pollText(double seconds);

    friend bool operator==(const TimingEntry&, const TimingEntry&) = default;
};

} // namespace corvane
