/*
 * Covers the queue's configuration and the targets it may work in. The configuration tests edit
 * the JSON of a default queue and look at what is refused, ignored or kept. The target tests build
 * one plain target, add a product or identity, and check what label(), provider() and
 * executionSurface() derive from them. Absent values matter throughout, because each has a
 * fallback that is applied on reading and not stored.
 */
#include "domain/agent/WorkTarget.hpp"
#include "domain/json/Codec.hpp"
#include "domain/work/WorkQueueConfiguration.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workQueueConfigurationTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// Both the expected encoding of a default configuration and the valid document that the strictness
// tests damage.
constexpr const char* queueOff =
    R"({"enabled":false,"observeOnly":true,"paused":false,"subscriptionOnlyVerified":false})";

// Off means not enabled and, as a second barrier, observing only. The cap window has no key of its
// own here, yet effectiveCapWindow() answers allWindows.
TEST(WorkQueueConfiguration, TheDefaultIsAQueueThatIsOff) {
    EXPECT_EQ(encodeText(WorkQueueConfiguration{}), queueOff);
    const auto decoded = decodeText<WorkQueueConfiguration>(queueOff);
    EXPECT_EQ(decoded, WorkQueueConfiguration{});
    EXPECT_EQ(decoded.effectiveCapWindow(), WorkAllowanceCapWindow::allWindows);
}

TEST(WorkQueueConfiguration, DecodingIsStrictForRequiredKeysAndEnumerations) {
    auto document = json::parse(queueOff);
    document.erase("observeOnly");
    EXPECT_THROW(json::decode<WorkQueueConfiguration>(document), DecodingError);

    // Parsed again, since the document above has already lost a required key and would fail
    // whatever the cap window says.
    document = json::parse(queueOff);
    // An unknown window is an error and does not fall back to the default that an absent key gets.
    document["capWindow"] = "daily";
    EXPECT_THROW(json::decode<WorkQueueConfiguration>(document), DecodingError);

    document = json::parse(queueOff);
    document["somethingElse"] = 1;
    document["maximumUsedPercent"] = -5; // ranges are checked when a configuration is applied
    // The nested limits have a maximumUsedPercent of their own: 40 must arrive here while the
    // outer value stays -5.
    document["cursor"] =
        json::parse(R"({"maximumUsedPercent":40,"accountLabel":"B","subscriptionOnlyVerified":true})");
    const auto decoded = json::decode<WorkQueueConfiguration>(document);
    EXPECT_EQ(decoded.maximumUsedPercent, -5);
    // ASSERT ends the test here, before an empty optional would be dereferenced.
    ASSERT_TRUE(decoded.cursor);
    EXPECT_EQ(decoded.cursor->maximumUsedPercent, 40);
}

// Setting allWindows explicitly changes no behaviour, but it makes a different value and is
// written out. Code that compares configurations must therefore not expect the two forms to be
// equal.
TEST(WorkQueueConfiguration, AnAbsentCapWindowCountsEveryWindowButIsADifferentValue) {
    WorkQueueConfiguration all;
    all.capWindow = WorkAllowanceCapWindow::allWindows;
    EXPECT_EQ(all.effectiveCapWindow(), WorkQueueConfiguration{}.effectiveCapWindow());
    EXPECT_NE(all, WorkQueueConfiguration{});
    EXPECT_NE(encodeText(all).find(R"("capWindow":"allWindows")"), std::string::npos);
    all.capWindow = WorkAllowanceCapWindow::weekly;
    EXPECT_EQ(all.effectiveCapWindow(), WorkAllowanceCapWindow::weekly);
    EXPECT_EQ(label(WorkAllowanceCapWindow::weekly), "Weekly only");
}

// Leaves product and identity unset, so a test sees the fallbacks until it adds one of them.
WorkTarget target(std::string thread) {
    return WorkTarget{.thread = ConversationRef::fromStoredText(thread),
                      .name = "My chat",
                      .executable = "/usr/bin/codex",
                      .codexHome = "/h/.codex",
                      .owner = 501,
                      .workspace = "/w"};
}

// guiQualified is written even when false, and a document without it is refused; it has no default
// on reading. An unknown product is refused as well.
TEST(WorkTarget, ANewTargetRoundTripsWithItsRequiredKeys) {
    const WorkTarget enrolled = target("t-1");
    const std::string text = encodeText(enrolled);
    EXPECT_EQ(text,
              R"({"thread":"t-1","name":"My chat","executable":"/usr/bin/codex","codexHome":"/h/.codex",)"
              R"("owner":501,"workspace":"/w","guiQualified":false})");
    EXPECT_EQ(decodeText<WorkTarget>(text), enrolled);
    EXPECT_EQ(enrolled.provider(), AgentProvider::codex);

    auto document = json::parse(text);
    document.erase("guiQualified");
    EXPECT_THROW(json::decode<WorkTarget>(document), DecodingError);
    document = json::parse(text);
    document["product"] = "openai";
    EXPECT_THROW(json::decode<WorkTarget>(document), DecodingError);
}

// The product decides first, then the provider of the identity, and with neither the label is
// "Codex". The row with Claude Code and a Cursor identity shows that the product wins over the
// identity.
TEST(WorkTarget, LabelComesFromTheProductThenTheIdentity) {
    const AgentTargetIdentity cursorIdentity{
        AgentProvider::cursor, AgentExecutionSurface::desktop, "a", "c", 1, "/w", "/r", "/x"};
    const struct {
        std::optional<AgentProduct> product;
        std::optional<AgentTargetIdentity> identity;
        const char* label;
    } cases[] = {
        {AgentProduct::codex, std::nullopt, "Codex"},
        {AgentProduct::chatGPTWork, std::nullopt, "ChatGPT Work"},
        {AgentProduct::chatGPTChat, std::nullopt, "ChatGPT"},
        {AgentProduct::claudeCode, cursorIdentity, "Claude Code"},
        {AgentProduct::cursor, std::nullopt, "Cursor"},
        {std::nullopt, cursorIdentity, "Cursor"},
        {std::nullopt, std::nullopt, "Codex"},
    };
    for (const auto& c : cases) {
        WorkTarget chat = target("t");
        // Every chat is named after one of the labels, so a label taken from the name would fail
        // in the rows that expect something else.
        chat.name = "Cursor";
        chat.product = c.product;
        chat.identity = c.identity;
        EXPECT_EQ(chat.label(), c.label);
    }
}

// An identity decides if there is one. Otherwise only a native session key with the surface cli
// gives cli, and other keys give desktop.
TEST(WorkTarget, ExecutionSurfaceComesFromTheIdentityThenANativeSessionKey) {
    // Starts with a colon so that it can be appended to each prefix: two UUIDs, as a native
    // session key needs. The cli key with just one of them counts as desktop.
    const std::string ids = ":1b4e28ba-2fa1-11d2-883f-0016d3cca427:6f9619ff-8b86-d011-b42d-00c04fc964ff";
    const struct {
        std::string thread;
        AgentExecutionSurface surface;
    } cases[] = {
        {"agent:claudeCode:cli" + ids, AgentExecutionSurface::cli},
        {"agent:claudeCode:desktop" + ids, AgentExecutionSurface::desktop},
        {"agent:claudeCode:terminal" + ids, AgentExecutionSurface::desktop},
        {"agent:claudeCode:cli:1b4e28ba-2fa1-11d2-883f-0016d3cca427", AgentExecutionSurface::desktop},
        {"codex-context" + ids, AgentExecutionSurface::desktop},
        {"6f9619ff-8b86-d011-b42d-00c04fc964ff", AgentExecutionSurface::desktop},
    };
    for (const auto& c : cases)
        EXPECT_EQ(target(c.thread).executionSurface(), c.surface) << c.thread;

    // The key speaks of codex and cli, the identity of cursor and desktop. As they disagree on
    // both points, the checks below show that the identity decides each.
    WorkTarget bound = target("agent:codex:cli" + ids);
    bound.identity =
        AgentTargetIdentity{AgentProvider::cursor, AgentExecutionSurface::desktop, "a", "c", 1, "", "", ""};
    EXPECT_EQ(bound.executionSurface(), AgentExecutionSurface::desktop);
    EXPECT_EQ(bound.provider(), AgentProvider::cursor);
}

} // namespace
} // namespace corvane::workQueueConfigurationTests
