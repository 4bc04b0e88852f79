/*
 * Checks the stored form of three Cursor records and the queue configuration derived from one of
 * them. Encoded text is compared literally, so key names, key order and number format are all
 * fixed here. Optional values that are unset leave no key, and set ones have to survive a round
 * trip. Decoding refuses a missing required key or a malformed id, but does not judge whether a
 * number is sensible.
 */
#include "domain/cursor/CursorCLIPreparation.hpp"
#include "domain/cursor/CursorDispatchIntent.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/CursorQueuePolicy.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::cursorRecordsTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Parsed from lower case, yet the encoded texts below show it in upper case.
const Uuid id = *Uuid::parse("1b4e28ba-2fa1-11d2-883f-0016d3cca427");

TEST(CursorCLIPreparation, ANewReservationHasNoNativeId) {
    // The empty braces are the native id, which is why the expected text has no such key; the date
    // is written as a plain number with its fraction.
    const CursorCLIPreparation reserved{id, "acct",           "/w", "/home/u/.local/bin/agent", "2025.1",
                                        {}, Date{800000000.5}};
    const std::string text = encodeText(reserved);
    EXPECT_EQ(text, R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","accountID":"acct","workspace":"/w",)"
                    R"("executable":"/home/u/.local/bin/agent","cliVersion":"2025.1","date":800000000.5})");
    EXPECT_EQ(decodeText<CursorCLIPreparation>(text), reserved);

    CursorCLIPreparation created = reserved;
    created.nativeID = "6f9619ff-8b86-d011-b42d-00c04fc964ff";
    EXPECT_EQ(decodeText<CursorCLIPreparation>(encodeText(created)), created);
    // Every required key is present here, so the id "x", which is not a UUID, is what causes the
    // refusal.
    EXPECT_THROW(
        decodeText<CursorCLIPreparation>(R"({"id":"x","accountID":"a","workspace":"/w","executable":"/e",)"
                                         R"("cliVersion":"1","date":0})"),
        DecodingError);
}

TEST(CursorDispatchIntent, ANewIntentEncodesOnlyItsFiveKeys) {
    const AgentTargetIdentity identity{
        AgentProvider::cursor, AgentExecutionSurface::desktop, "a", "c", 501, "/w", "/r", "/x"};
    CursorDispatchIntent intent{
        .id = id, .identity = identity, .message = "m", .date = Date{1}, .qualification = true};
    const std::string text = encodeText(intent);
    EXPECT_EQ(text,
              R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","identity":{"provider":"cursor",)"
              R"("surface":"desktop","accountID":"a","conversationID":"c","owner":501,"workspace":"/w",)"
              R"("dataRoot":"/r","executable":"/x"},"message":"m","date":1,"qualification":true})");
    EXPECT_EQ(decodeText<CursorDispatchIntent>(text), intent);

    // Fills optional fields the first text left out. A permission answer of false must come back
    // as false and not as unset, which comparing the whole record would reveal.
    intent.observedGeneration = "gen-1";
    intent.permissionQualification = true;
    intent.permissionAllowed = false;
    intent.desktopSubmittedAt = Date{2.25};
    intent.desktopFailureReason = "Send was not confirmed";
    EXPECT_EQ(decodeText<CursorDispatchIntent>(encodeText(intent)), intent);

    // Starts from text known to decode and removes one key of the nested identity, showing that
    // strictness reaches into inner records.
    auto document = json::parse(text);
    document["identity"].erase("owner");
    EXPECT_THROW(json::decode<CursorDispatchIntent>(document), DecodingError);
}

TEST(CursorQueuePolicy, DefaultsAndStrictDecoding) {
    const std::string text = encodeText(CursorQueuePolicy{});
    EXPECT_EQ(text, R"({"maximumUsedPercent":50,"accountLabel":"Brinlow","subscriptionOnlyVerified":false})");
    EXPECT_EQ(decodeText<CursorQueuePolicy>(text), CursorQueuePolicy{});
    // The account label has a default in a new policy, but stored text must still spell it out;
    // the default does not fill a missing key.
    EXPECT_THROW(
        decodeText<CursorQueuePolicy>(R"({"maximumUsedPercent":50,"subscriptionOnlyVerified":false})"),
        DecodingError);
    // Out-of-range caps are kept as written.
    EXPECT_EQ(decodeText<CursorQueuePolicy>(
                  R"({"maximumUsedPercent":150,"accountLabel":"","subscriptionOnlyVerified":true})")
                  .maximumUsedPercent,
              150);
}

TEST(CursorQueuePolicy, ConfigurationIsDisabledObserveOnlyAndCountsEveryWindow) {
    // The flag is set while no account is named, so the configuration must not pass it on.
    CursorQueuePolicy policy{.maximumUsedPercent = 35, .subscriptionOnlyVerified = true};
    WorkQueueConfiguration configuration = policy.configuration();
    EXPECT_FALSE(configuration.subscriptionOnlyVerified) << "verified without an account";
    EXPECT_FALSE(configuration.enabled);
    EXPECT_TRUE(configuration.observeOnly);
    EXPECT_FALSE(configuration.paused);
    EXPECT_EQ(configuration.maximumUsedPercent, 35);
    EXPECT_EQ(configuration.capWindow, WorkAllowanceCapWindow::allWindows);
    EXPECT_FALSE(configuration.cursor);

    // Verification needs both parts: naming the account lets the flag through, and clearing the
    // flag withdraws it again although the account remains.
    policy.accountID = "acct";
    EXPECT_TRUE(policy.configuration().subscriptionOnlyVerified);
    policy.subscriptionOnlyVerified = false;
    EXPECT_FALSE(policy.configuration().subscriptionOnlyVerified);
}

} // namespace
} // namespace corvane::cursorRecordsTests
