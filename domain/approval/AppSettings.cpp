/*
 * Brings the user's choices into their allowed ranges, derives the scheduler's timing from them
 * and converts them to and from JSON. The timing is computed from a clamped copy, so it holds even
 * for settings that were never clamped. Reading starts from the defaults and overwrites only the
 * fields whose keys hold a value. It does not clamp, so a caller that needs values in range must
 * call clamped() afterwards.
 */
#include "domain/approval/AppSettings.hpp"

#include "domain/json/Codec.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane {

// Values are stored as given, with no range check.
AppSettings::AppSettings(std::int64_t countdown, double poll, bool showsPanel, bool iTermScreens,
                         bool iTermObserve, bool hooks, std::optional<bool> paused,
                         std::string continuationThread, bool continuationEnabled,
                         std::int64_t continuationRetryMinutes, bool cursorRecovery, bool cursorApprovals)
    : countdownSeconds(countdown)
    , pollSeconds(poll)
    , showsCountdownPanel(showsPanel)
    , iTermScreensEnabled(iTermScreens)
    , iTermObserveOnly(iTermObserve)
    , automationPaused(paused)
    , hooksEnabled(hooks)
    , codexContinuationThread(std::move(continuationThread))
    , codexContinuationEnabled(continuationEnabled)
    , codexContinuationRetryMinutes(continuationRetryMinutes)
    , cursorRecoveryEnabled(cursorRecovery)
    , cursorApprovalsEnabled(cursorApprovals) {}

AppSettings AppSettings::clamped() const {
    AppSettings copy = *this;
    copy.countdownSeconds = countdownRange.clamped(countdownSeconds);
    // Finiteness is tested first because NaN compares false with both bounds. A poll of 0.2
    // becomes 1.0 and 30 becomes 10.0, but infinity gives the default, not 10.0.
    copy.pollSeconds =
        std::isfinite(pollSeconds) ? pollRange.clamped(pollSeconds) : AppSettings{}.pollSeconds;
    copy.codexContinuationRetryMinutes = continuationRetryRange.clamped(codexContinuationRetryMinutes);
    return copy;
}

SchedulerConfiguration AppSettings::schedulerConfiguration() const {
    const AppSettings settings = clamped();
    // The confirm window is two polls plus one second, but at least 6: the default poll of 2.0
    // gives max(5, 6) = 6, and the longest, 10.0, gives 21.
    return SchedulerConfiguration{
        .countdown = static_cast<double>(settings.countdownSeconds),
        .confirmWindow = std::max(2 * settings.pollSeconds + 1, 6.0),
        .maxAttempts = 3,
        .leaseGrace = 3.0,
    };
}

namespace json {
namespace {

constexpr std::string_view legacyContinuationKey = "codexAccessibilityEnabled";

// Reads `key` into `field` when it is present and not null; otherwise `field` keeps its value.
template <class T>
void decodeIfPresent(const Json& object, std::string_view key, T& field, const Context& context) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return;
    // Null has already returned above, so an optional field is decoded as its value type and a
    // null leaves it as it was.
    if constexpr (IsOptional<T>::value) {
        field = Codec<typename T::value_type>::decode(*found, context.member(key));
    } else {
        field = Codec<T>::decode(*found, context.member(key));
    }
}

} // namespace

Json Codec<AppSettings>::encode(const AppSettings& settings, const Context& context) {
    Json object = Json::object();
    encodeMembers(object, settings, context);
    return object;
}

AppSettings Codec<AppSettings>::decode(const Json& value, const Context& context) {
    requireObject(value, context);
    AppSettings settings;
    // The fields come from the BOOST_DESCRIBE_STRUCT list, so one missing there would never be
    // read and would keep its default.
    boost::mp11::mp_for_each<boost::describe::describe_members<AppSettings, boost::describe::mod_public>>(
        [&](auto member) { decodeIfPresent(value, member.name, settings.*member.pointer, context); });
    // Without a value under the current key, the older key decides (and without either, the
    // default false stands).
    const auto current = value.find("codexContinuationEnabled");
    // Null counts as missing here, as it does in decodeIfPresent. A stored false is a value, so an
    // older key holding true cannot override it.
    if (current == value.end() || current->is_null()) {
        decodeIfPresent(value, legacyContinuationKey, settings.codexContinuationEnabled, context);
    }
    return settings;
}

} // namespace json
} // namespace corvane
