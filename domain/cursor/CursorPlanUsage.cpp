/*
 * Turns rows read from Cursor's state database into one monthly WorkAllowance, or throws at the
 * first check that fails. requireQualified compares the account with its qualification; allowance
 * relies on that having passed, because it divides by the included limit without testing its sign.
 * Inside allowance the data narrows step by step: the row's owner, the snapshot's scope and cycle,
 * the single matching chart, the freshness of both, then the response document nested in that
 * chart, whose daily spends are summed in cents.
 */
#include "domain/cursor/CursorPlanUsage.hpp"

#include "domain/core/EvidenceFreshness.hpp"
#include "domain/core/Refusal.hpp"
#include "domain/cursor/JsonTextMember.hpp"
#include "domain/json/Codec.hpp"
#include "domain/text/Text.hpp"
#include "domain/text/formats/CurrencyFormat.hpp"

#include <boost/describe/class.hpp>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

namespace corvane {
namespace usage {

// The snapshot's JSON forms; every key is required.
struct Spend {
    std::string day; // decimal milliseconds since 1970
    std::string category;
    std::int64_t spendCents = 0;
};
BOOST_DESCRIBE_STRUCT(Spend, (), (day, category, spendCents))

struct Response {
    std::vector<Spend> dailySpend;
    std::vector<std::string> categories;
    std::int64_t effectiveLimitCents = 0;
};
BOOST_DESCRIBE_STRUCT(Response, (), (dailySpend, categories, effectiveLimitCents))

struct Chart {
    double periodStartMs = 0;
    double periodEndMs = 0;
    std::string spendType;
    double fetchedAt = 0;
    std::string response; // a further JSON document, a Response
};
BOOST_DESCRIBE_STRUCT(Chart, (), (periodStartMs, periodEndMs, spendType, fetchedAt, response))

struct Snapshot {
    std::int64_t version = 0;
    std::string authId;
    std::int64_t teamId = 0;
    std::int64_t userId = 0;
    double periodStartMs = 0;
    double periodEndMs = 0;
    bool isRequestBasedPricing = true;
    double fetchedAt = 0;
    std::vector<Chart> charts;
};
BOOST_DESCRIBE_STRUCT(Snapshot, (),
                      (version, authId, teamId, userId, periodStartMs, periodEndMs, isRequestBasedPricing,
                       fetchedAt, charts))

} // namespace usage

namespace {

// In bytes, applied separately to the snapshot and to the response nested in its chart.
constexpr std::size_t documentLimit = 262144;
constexpr std::size_t chartLimit = 8;
constexpr std::size_t spendLimit = 4096;
constexpr std::size_t categoryLimit = 256;
// 27 days of 86400000 ms. With the 32 days below, it admits calendar months of 28 to 31 days with
// a day to spare at each end.
constexpr double shortestCycleMs = 2332800000;
constexpr double longestCycleMs = 2764800000;
constexpr std::string_view windowName = "Brinlow included monthly allowance";

[[noreturn]] void refuse(std::string_view sentence) {
    throw Refusal::unavailable(std::string(sentence));
}

// Turns a standard exception from the decoder into the given refusal. No return follows the catch
// because refuse never returns.
template <typename T>
T decodeOr(std::string_view text, std::string_view refusal) {
    try {
        return json::decodeText<T>(text);
    } catch (const std::exception&) {
        refuse(refusal);
    }
}

Date fromUnixMilliseconds(double milliseconds) {
    return Date::fromUnixSeconds(milliseconds / 1000);
}

// A decimal number of milliseconds, the whole text and nothing else, finite.
std::optional<double> dayMilliseconds(std::string_view text) {
    double value = 0;
    const auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
    // A leftover character leaves `end` short of the text's end, so "1700000000000x" is rejected.
    // The finite test is needed because from_chars also reads "inf" and "nan".
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The model must match the qualified one letter for letter; its lower-case copy serves only to
// catch "unknown" in any capitals. The tier is compared without regard to case.
bool qualificationHolds(const CursorAccount& account, const CursorUsageQualification& qualification) {
    const std::string model = text::lowercased(account.model);
    return qualification.accountID == account.id && qualification.desktopVersion == account.desktopVersion &&
           account.desktopVersion != "unknown" && !account.desktopVersion.empty() &&
           qualification.model == account.model && !account.model.empty() && model != "unknown" &&
           text::lowercased(account.tier) == "enterprise" && qualification.includedLimitCents > 0;
}

} // namespace

void CursorPlanUsage::requireQualified(const CursorAccount& account,
                                       const CursorUsageQualification& qualification) {
    if (!qualificationHolds(account, qualification))
        refuse("Cursor account, version or model changed; qualify Plan & Usage again");
}

WorkAllowance CursorPlanUsage::allowance(const std::vector<std::vector<std::string>>& rows,
                                         const CursorAccount& account,
                                         const CursorUsageQualification& qualification, Date now,
                                         std::string_view locale) {
    constexpr std::string_view openPlanAndUsage =
        "Open the selected Brinlow account's Plan & Usage page in Cursor";
    if (rows.size() != 1 || rows.front().size() != 4)
        refuse(openPlanAndUsage);
    const auto& row = rows.front();
    const std::string authID = unquotedText(row[2]);
    // The account side is a digest, so the cached e-mail is unquoted and digested before the
    // comparison.
    if (CursorAccount::digest(unquotedText(row[0])) != account.emailDigest ||
        unquotedText(row[1]) != account.teamID)
        refuse(openPlanAndUsage);

    // Measured before decoding, so an oversized document is never parsed.
    if (row[3].size() > documentLimit)
        refuse("Cursor native usage snapshot exceeds its qualified bound");
    const auto snapshot =
        decodeOr<usage::Snapshot>(row[3], "Cursor native usage snapshot has an unsupported format");

    const double cycle = snapshot.periodEndMs - snapshot.periodStartMs;
    const Date cycleStart = fromUnixMilliseconds(snapshot.periodStartMs);
    const Date cycleEnd = fromUnixMilliseconds(snapshot.periodEndMs);
    // Ties the document to the row's auth id and the account's team; an empty auth id is refused
    // separately, since two empty ones would match. A cycle that starts exactly now passes, one
    // that ends exactly now does not.
    if (snapshot.version != 2 || snapshot.authId != authID ||
        std::to_string(snapshot.teamId) != account.teamID || snapshot.userId <= 0 ||
        snapshot.authId.empty() || snapshot.isRequestBasedPricing || snapshot.charts.size() > chartLimit ||
        !(snapshot.periodStartMs < snapshot.periodEndMs) || cycle < shortestCycleMs ||
        cycle > longestCycleMs || cycleStart > now || !(cycleEnd > now))
        refuse("Cursor native usage scope, billing period or pricing model is unverified");

    // Exactly one chart may match. Its bounds are compared with the snapshot's without tolerance,
    // and a second match is refused even if identical, so that neither a choice nor a sum is made.
    const usage::Chart* chart = nullptr;
    for (const usage::Chart& candidate : snapshot.charts) {
        if (candidate.periodStartMs != snapshot.periodStartMs ||
            candidate.periodEndMs != snapshot.periodEndMs || candidate.spendType != "all")
            continue;
        if (chart)
            refuse("Cursor must report one complete current-cycle spend chart");
        chart = &candidate;
    }
    if (!chart)
        refuse("Cursor must report one complete current-cycle spend chart");

    const Date snapshotFetched = fromUnixMilliseconds(snapshot.fetchedAt);
    const Date chartFetched = fromUnixMilliseconds(chart->fetchedAt);
    if (!std::isfinite(snapshot.fetchedAt) || !std::isfinite(chart->fetchedAt) ||
        !isFreshEvidence(snapshotFetched, now) || !isFreshEvidence(chartFetched, now))
        refuse("Cursor Plan & Usage is older than 60 seconds; refresh that page before dispatch");

    if (chart->response.size() > documentLimit)
        refuse("Cursor native usage response exceeds its qualified bound");
    const auto response =
        decodeOr<usage::Response>(chart->response, "Cursor native chart response has an unsupported format");
    // The set serves twice: a size below the list's reveals a duplicate category, and the loop
    // below looks up each spend's category in it.
    const std::set<std::string> categories(response.categories.begin(), response.categories.end());
    if (response.effectiveLimitCents != qualification.includedLimitCents ||
        response.dailySpend.size() > spendLimit || response.categories.size() > categoryLimit ||
        (response.categories.empty() && !response.dailySpend.empty()) ||
        categories.size() != response.categories.size())
        refuse("Cursor's included allowance or spend categories changed; review Plan & Usage");

    std::int64_t total = 0;
    std::set<std::string> seen;
    for (const usage::Spend& spend : response.dailySpend) {
        const auto day = dayMilliseconds(spend.day);
        // A day may equal the period's start but not its end. It is proved a plain number before
        // it enters the "day:category" key, so that key splits one way only; a repeated pair is
        // refused instead of being counted twice.
        if (!day || snapshot.periodStartMs > *day || !(*day < snapshot.periodEndMs) ||
            fromUnixMilliseconds(*day) > now || spend.spendCents < 0 ||
            !categories.contains(spend.category) || !seen.insert(spend.day + ":" + spend.category).second)
            refuse("Cursor native spend contains ambiguous dates, categories or amounts");
        // The builtin returns true when the 64-bit sum does not fit.
        if (__builtin_add_overflow(total, spend.spendCents, &total))
            refuse("Cursor native spend total is invalid");
    }

    const double limit = static_cast<double>(qualification.includedLimitCents);
    const double used = static_cast<double>(total);
    // With a limit of 2000 cents, 500 spent gives 25 percent; 2500 gives 125, capped at 100, while
    // the source text still states the full amount. The older fetch time dates the result. A
    // 30-day cycle gives 2592000000 / 60000 = 43200 minutes.
    return {
        .observedAt = std::min(snapshotFetched, chartFetched),
        .subscription = true,
        .windows = {{.name = std::string(windowName),
                     .usedPercent = std::min(used / limit * 100, 100.0),
                     .resetsAt = cycleEnd,
                     .durationMinutes = cycle / 60000}},
        .source = "Cursor Plan & Usage · " + text::currencyAmount(used / 100, "USD", locale) + " / " +
                  text::currencyAmount(limit / 100, "USD", locale) + " included",
        .accountID = account.id,
        .includedModelEligible = true,
    };
}

} // namespace corvane
