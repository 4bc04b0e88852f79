// The JSON forms and rules of the foundation's plain values.
#include "domain/core/Clock.hpp"
#include "domain/json/Codec.hpp"
#include "kit/foundation/AppRuntimeHealth.hpp"
#include "kit/foundation/BoundedWorkPolicy.hpp"
#include "kit/foundation/LocalProofState.hpp"
#include "kit/foundation/OperationReceipt.hpp"
#include "kit/foundation/ResourceReservation.hpp"
#include "tests/support/ManualClock.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace corvane::foundationValuesTests {
namespace {

using Action = OperationReceipt::Action;

// The parse result is dereferenced without a check, so the text must be a valid UUID. Its capitals
// come back unchanged in the JSON expected below.
const Uuid receiptID = *Uuid::parse("6F9619FF-8B86-D011-B42D-00CF4FC964FF");

// Built through make(), which does not let a negative count through, so a test that needs one has
// to put it in afterwards. The destination label is absent and is named among the redacted fields,
// as for a receipt that withheld it.
OperationReceipt receipt(std::int64_t itemCount, std::optional<std::int64_t> byteCount) {
    return OperationReceipt::make({.id = receiptID,
                                   .action = Action::export_,
                                   .outcome = OperationReceipt::Outcome::succeeded,
                                   .route = OperationReceipt::Route::iCloud,
                                   .occurredAt = Date{700000000.5},
                                   .sourceLabel = "Documents",
                                   .destinationLabel = std::nullopt,
                                   .itemCount = itemCount,
                                   .byteCount = byteCount,
                                   .summary = "Exported 3 files",
                                   .redactedFields = {"destinationLabel"}});
}

// Works for a type that has both a JSON codec and an equality operator. The encoded text is
// printed when the comparison fails, which shows whether a field was lost on the way out or on the
// way back.
template <class T>
void expectRoundTrip(const T& value) {
    EXPECT_EQ(json::decode<T>(json::encode(value)), value) << json::write(json::encode(value));
}

TEST(FoundationValues, EachValueComesBackFromItsJSONForm) {
    expectRoundTrip(receipt(3, 4096));
    expectRoundTrip(receipt(0, std::nullopt));
    // Covers each action's raw text in both directions: if two actions shared a text, one of them
    // would come back as the other and fail.
    for (const Action action : OperationReceipt::allActions) {
        OperationReceipt value = receipt(1, 1);
        value.action = action;
        expectRoundTrip(value);
    }
    expectRoundTrip(LocalProofState{.route = OperationReceipt::Route::peerToPeer,
                                    .trust = LocalProofState::Trust::encrypted,
                                    .isOfflineCapable = true,
                                    .timestamp = Date{12.25},
                                    .peerLabel = "Mac mini",
                                    .destinationLabel = std::nullopt,
                                    .evidenceIDs = {"e1", "e2"}});
    // One issue carries its last field and the other lacks it, so both forms are read back.
    expectRoundTrip(AppRuntimeHealth{.phase = AppRuntimeHealth::Phase::degraded,
                                     .checkedAt = Date{5},
                                     .issues = {{"disk", "The disk is nearly full.", "Free some space."},
                                                {"net", "Offline.", std::nullopt}}});
    expectRoundTrip(BoundedWorkPolicy(50, 4, 10));
    expectRoundTrip(ResourceReservation{receiptID, "uploads", 2, 1024});
}

TEST(FoundationValues, TheFormsUseRawTextsAndLeaveAbsentOptionalsOut) {
    // Compared as text, so the order of the keys and the look of the numbers count too: Date{1} is
    // written as 1 and 700000000.5 keeps its half. The byte count and the destination label have
    // no key at all, not even one holding null. The action's text is plain "export"; the
    // underscore of export_ is there because export is a C++ keyword.
    EXPECT_EQ(json::encodeText(receipt(3, std::nullopt)),
              R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","action":"export","outcome":"succeeded",)"
              R"("route":"iCloud","occurredAt":700000000.5,"sourceLabel":"Documents","itemCount":3,)"
              R"("summary":"Exported 3 files","redactedFields":["destinationLabel"]})");
    EXPECT_EQ(json::encodeText(AppRuntimeHealth{.phase = AppRuntimeHealth::Phase::blocked,
                                                .checkedAt = Date{1},
                                                .issues = {{"a", "b", std::nullopt}}}),
              R"({"phase":"blocked","checkedAt":1,"issues":[{"id":"a","summary":"b"}]})");
    EXPECT_EQ(json::encodeText(BoundedWorkPolicy(1, 2, 3)),
              R"({"batchSize":1,"maximumConcurrentTasks":2,"cancellationCheckInterval":3})");
    EXPECT_EQ(json::encodeText(ResourceReservation{receiptID, "s", 1, 2}),
              R"({"id":"6F9619FF-8B86-D011-B42D-00CF4FC964FF","scope":"s","units":1,"bytes":2})");
}

TEST(FoundationValues, DecodingKeepsWhatItReadsAndRefusesUnknownRawTexts) {
    json::Json form = json::encode(receipt(3, 1));
    // Set in the JSON, past make(), so the result shows that the decoder takes the number as it
    // stands.
    form["itemCount"] = -5;
    EXPECT_EQ(json::decode<OperationReceipt>(form).itemCount, -5);
    EXPECT_EQ(receipt(-5, 1).itemCount, 0); // while make() stores 0

    // The constructor would throw for 0 and -1, so decoding does not apply its check. Code given a
    // decoded policy cannot count on positive values.
    const auto policy = json::decodeText<BoundedWorkPolicy>(
        R"({"batchSize":0,"maximumConcurrentTasks":-1,"cancellationCheckInterval":2})");
    EXPECT_EQ(policy.batchSize, 0);
    EXPECT_EQ(policy.maximumConcurrentTasks, -1);
    EXPECT_EQ(policy.cancellationCheckInterval, 2);

    // Raw texts must match to the letter: "Export" and "icloud" differ from the accepted "export"
    // and "iCloud" in case alone and are still refused.
    for (const auto& [key, text] :
         {std::pair{"action", "Export"}, std::pair{"outcome", "done"}, std::pair{"route", "icloud"}}) {
        SCOPED_TRACE(key);
        // A fresh form for each key, so that exactly one value is wrong and the error can be put
        // down to it.
        json::Json wrong = json::encode(receipt(1, 1));
        wrong[key] = text;
        EXPECT_THROW(json::decode<OperationReceipt>(wrong), json::DecodingError);
    }
    EXPECT_THROW(
        json::decodeText<LocalProofState>(R"({"route":"smb","trust":"trusted","isOfflineCapable":true,)"
                                          R"("timestamp":0,"evidenceIDs":[]})"),
        json::DecodingError);
    // This form lacks checkedAt, which is not an optional, so leaving it out is an error rather
    // than a default.
    EXPECT_THROW(json::decodeText<AppRuntimeHealth>(R"({"phase":"ready","issues":[]})"), json::DecodingError);
}

TEST(FoundationValues, ARedactedReceiptWithheldAtLeastOneField) {
    OperationReceipt value = receipt(1, 1);
    value.redactedFields = {};
    EXPECT_FALSE(value.isRedacted());
    // The number of entries counts and not what they say: one empty name is enough.
    value.redactedFields = {""};
    EXPECT_TRUE(value.isRedacted());
}

TEST(FoundationValues, ReadyHealthIsMadeAnewWithTheCurrentTime) {
    testing::ManualClock clock(Date{100});
    const AppRuntimeHealth first = AppRuntimeHealth::ready(clock);
    EXPECT_EQ(first, (AppRuntimeHealth{
                         .phase = AppRuntimeHealth::Phase::ready, .checkedAt = Date{100}, .issues = {}}));
    // ready() reads the clock on each call, so 100 + 30 gives 130; a value kept from the first
    // call would still say 100.
    clock.advance(30);
    EXPECT_EQ(AppRuntimeHealth::ready(clock).checkedAt, Date{130});
}

TEST(FoundationValues, APolicyMadeThroughItsConstructorHoldsOnlyPositiveValues) {
    // One argument is wrong at a time while the other two are valid, so each throw shows that this
    // argument is checked. Zero is refused just as a negative number is.
    EXPECT_THROW(BoundedWorkPolicy(0, 1, 1), std::invalid_argument);
    EXPECT_THROW(BoundedWorkPolicy(1, 0, 1), std::invalid_argument);
    EXPECT_THROW(BoundedWorkPolicy(1, 1, -3), std::invalid_argument);
    // A policy made without arguments equals the smallest one the constructor accepts, with 1 in
    // each field.
    EXPECT_EQ(BoundedWorkPolicy(1, 1, 1), BoundedWorkPolicy());
}

} // namespace
} // namespace corvane::foundationValuesTests
