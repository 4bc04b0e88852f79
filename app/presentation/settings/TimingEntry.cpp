/*
 * Converts the two timing fields between typed text and checked values. parse reads both texts
 * before checking either range, and one bad field yields no result at all.
 */
#include "app/presentation/settings/TimingEntry.hpp"

#include "app/presentation/settings/TypedNumber.hpp"
#include "domain/text/NumberText.hpp"

#include <cctype>
#include <charconv>
#include <cmath>

namespace corvane {
namespace {

std::optional<std::int64_t> typedMinutes(std::string_view text) {
    if (text.starts_with('+'))
        text.remove_prefix(1);
    else if (text.starts_with('-'))
        return std::nullopt; // never within the range: no value below 1 is taken
    // from_chars takes a minus sign itself, so without this check "+-5" would be read as -5.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front())))
        return std::nullopt;
    std::int64_t minutes = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), minutes);
    // "15m" stops before the "m" and is refused, as is a number too large for 64 bits.
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return minutes;
}

} // namespace

std::optional<TimingEntry> TimingEntry::parse(std::string_view retryText, std::string_view pollText) {
    const auto minutes = typedMinutes(retryText);
    const auto seconds = typedNumber(pollText);
    if (!minutes || *minutes < 1 || *minutes > 1440)
        return std::nullopt;
    // A NaN passes both range comparisons, so isfinite has to refuse it.
    if (!seconds || !std::isfinite(*seconds) || *seconds < 1 || *seconds > 10)
        return std::nullopt;
    return TimingEntry{*minutes, *seconds};
}

std::string TimingEntry::retryText(std::int64_t minutes) {
    return text::decimal(minutes);
}

std::string TimingEntry::pollText(double seconds) {
    return text::shortestDecimal(seconds);
}

} // namespace corvane
