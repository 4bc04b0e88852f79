/*
 * Checks the records that make up the Cursor registry and the rules a stored registry has to meet.
 * One helper builds a registry holding every kind of record in a valid form, and most registry
 * tests alter or extend it. Encoding and decoding are tested apart from validation, because
 * decoding accepts values that validation refuses. Binding an account and recording an observation
 * are the changes tested here: the first resets qualifications when the account changes, the
 * second keeps one observation per chat.
 */
#include "domain/core/Refusal.hpp"
#include "domain/cursor/CursorRegistryState.hpp"
#include "domain/cursor/CursorSnapshot.hpp"
#include "domain/json/Codec.hpp"
#include "platform/files/CanonicalPath.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace corvane::cursorRegistryStateTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;

// The owner and data root appear both in the records and in the call to validate, so a valid
// registry agrees with them and a breach has to change only one side.
constexpr std::uint32_t owner = 501;
const std::string dataRoot = "/home/u/.cursor";
const std::string chat = "6f9619ff-8b86-d011-b42d-00c04fc964ff";

TEST(CursorSnapshot, ANewSnapshotCarriesTheDefaultReasonsAndOnlyItsRequiredKeys) {
    // The literal text fixes the default reasons and the key order. Optional members such as the
    // issue or the monthly limit are unset and must leave no key behind, not a null.
    const std::string text = encodeText(CursorSnapshot{});
    EXPECT_EQ(text,
              R"({"accountLabel":"Brinlow","chats":[],"actions":[],)"
              R"("desktop":{"qualified":false,"reason":"Local desktop delivery needs qualification"},)"
              R"("cli":{"qualified":false,"reason":"Managed CLI delivery needs qualification"},)"
              R"("terminal":{"qualified":false,)"
              R"("reason":"Interactive terminal controls need native qualification"},)"
              R"("usage":{"qualified":false,"reason":"Fresh Enterprise included-usage data is unavailable"},)"
              R"("hooks":{"qualified":false,"reason":"Install Cursor hooks from Settings"},)"
              R"("approvals":{"qualified":false,)"
              R"("reason":"Run a bounded native permission test before automatic approvals"}})");
    EXPECT_EQ(decodeText<CursorSnapshot>(text), CursorSnapshot{});

    // Removing one key from text that decodes shows that a capability with a default reason is
    // still required in stored form.
    auto document = json::parse(text);
    document.erase("hooks");
    EXPECT_THROW(json::decode<CursorSnapshot>(document), DecodingError);

    // Sets optional members the default snapshot omits, so that the round trip covers them too.
    CursorSnapshot full;
    full.issue = "Cursor is not installed";
    full.desktopApproval = AgentCapability{true, "2 windows read"};
    full.confirmedMonthlyLimitCents = 200000;
    full.selectedDesktopVerifiedAt = Date{5};
    EXPECT_EQ(decodeText<CursorSnapshot>(encodeText(full)), full);
}

TEST(CursorUsageQualification, JsonAndBounds) {
    const CursorUsageQualification qualification{"acct", "3.30.8", "auto-balance", 200000};
    EXPECT_EQ(encodeText(qualification),
              R"({"accountID":"acct","desktopVersion":"3.30.8","model":"auto-balance",)"
              R"("includedLimitCents":200000})");
    EXPECT_THROW(
        decodeText<CursorUsageQualification>(R"({"accountID":"a","desktopVersion":"v","model":"m"})"),
        DecodingError);

    // The account must be given and equal the one in the record; an absent account does not count
    // as a match.
    EXPECT_TRUE(qualification.isValid("acct"));
    EXPECT_FALSE(qualification.isValid(std::nullopt));
    EXPECT_FALSE(qualification.isValid("other"));
    // Each entry breaks one field just past its bound: an empty or "unknown" version, 65
    // characters of version, 257 of model, and a limit of zero or one cent above 1,000,000,000.
    const std::vector<std::function<void(CursorUsageQualification&)>> breaches{
        [](auto& q) { q.desktopVersion = ""; },
        [](auto& q) { q.desktopVersion = "unknown"; },
        [](auto& q) { q.desktopVersion = std::string(65, '9'); },
        [](auto& q) { q.model = ""; },
        [](auto& q) { q.model = std::string(257, 'm'); },
        [](auto& q) { q.includedLimitCents = 0; },
        [](auto& q) { q.includedLimitCents = 1'000'000'001; },
    };
    for (std::size_t index = 0; index < breaches.size(); ++index) {
        CursorUsageQualification breached = qualification;
        breaches[index](breached);
        EXPECT_FALSE(breached.isValid("acct")) << "breach " << index;
    }
    // The largest accepted values, one step inside the breaches above: 64 characters, 256
    // characters and exactly 1,000,000,000 cents.
    CursorUsageQualification edges = qualification;
    edges.desktopVersion = std::string(64, '9');
    edges.model = std::string(256, 'm');
    edges.includedLimitCents = 1'000'000'000;
    EXPECT_TRUE(edges.isValid("acct"));
}

// Only the conversation varies, so two results with different ids stand for two chats of the same
// account, owner and workspace.
AgentTargetIdentity chatIdentity(std::string conversation = chat) {
    return AgentTargetIdentity{AgentProvider::cursor,
                               AgentExecutionSurface::desktop,
                               "acct",
                               std::move(conversation),
                               owner,
                               "/home/u/project",
                               dataRoot,
                               "/usr/bin/cursor"};
}

// The thread id is derived from the identity's key and the workspace is copied from the identity,
// because validation refuses an observation in which either pair disagrees.
CursorSessionObservation observation(const AgentTargetIdentity& identity, Date at = Date{10}) {
    CodexThreadState thread{.id = ConversationRef::fromKey(identity.key())};
    thread.identity = identity;
    return CursorSessionObservation{.state =
                                        CodexWorkState{.thread = thread, .workspace = identity.workspace},
                                    .context = {},
                                    .observedAt = at};
}

// A registry that holds one of every kind of record, all valid.
CursorRegistryState populated() {
    // Binding comes before the usage qualification, since a change of account clears that
    // qualification.
    CursorRegistryState state{.owner = owner, .dataRoot = dataRoot};
    state.bind("acct");
    state.usageQualification = CursorUsageQualification{"acct", "3.30.8", "auto-balance", 200000};
    state.record(observation(chatIdentity()));
    state.dispatches.push_back(CursorDispatchIntent{
        .id = Uuid{}, .identity = chatIdentity(), .message = "m", .date = Date{1}, .qualification = false});
    // The root folder is its own canonical path, so this workspace passes the check against the
    // real file system without a fixture folder.
    state.preparations = std::vector<CursorCLIPreparation>{
        CursorCLIPreparation{Uuid{}, "acct", "/", "/usr/bin/agent", "2025.1", std::nullopt, Date{2}}};
    // A created chat must not be among the previous ids, so it needs an id other than the source
    // chat, which in turn has to be listed there.
    const std::string created = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
    CursorDesktopPreparation desktop{.id = Uuid{},
                                     .source = chatIdentity(),
                                     .desktopVersion = "3.29.9",
                                     .previousConversationIDs = {chat},
                                     .date = Date{3}};
    desktop.identity = chatIdentity(created);
    state.desktopPreparations = std::vector{desktop};
    return state;
}

// Returns the text of the refusal, or an empty string when the registry is valid, so that both
// outcomes can be compared in one expression. Exceptions of other types are not caught and fail
// the test.
std::string refusal(const CursorRegistryState& state) {
    try {
        state.validate(owner, dataRoot, platform::canonicalPath);
    } catch (const Refusal& failure) {
        EXPECT_EQ(failure.kind(), Refusal::Kind::invalid);
        return failure.what();
    }
    return "";
}

TEST(CursorRegistryState, ANewStateHasOnlyItsRequiredKeys) {
    // Without an account or any records the registry is already valid; the optional lists are left
    // out of the text, while sessions and dispatches are written even when empty.
    const CursorRegistryState state{.owner = owner, .dataRoot = dataRoot};
    const std::string text = encodeText(state);
    EXPECT_EQ(text,
              R"({"version":1,"owner":501,"dataRoot":"/home/u/.cursor","sessions":[],"dispatches":[]})");
    EXPECT_EQ(refusal(state), "");
    EXPECT_THROW(
        decodeText<CursorRegistryState>(R"({"version":1,"owner":501,"dataRoot":"/r","sessions":[]})"),
        DecodingError);
    // Version 2 decodes here but is refused by validate in the next test, so code that loads a
    // registry must not take successful decoding for acceptance.
    const CursorRegistryState second = decodeText<CursorRegistryState>(
        R"({"version":2,"owner":501,"dataRoot":"/r","sessions":[],"dispatches":[]})");
    EXPECT_EQ(second.version, 2) << "decoding checks nothing; the store refuses";

    const CursorRegistryState full = populated();
    EXPECT_EQ(decodeText<CursorRegistryState>(encodeText(full)), full);
    // The populated session never set these two members, so their names must not appear in its
    // text.
    const std::string observed = encodeText(full.sessions[0]);
    EXPECT_EQ(observed.find("terminalProcess"), std::string::npos);
    EXPECT_EQ(observed.find("stopHookVersion"), std::string::npos);
}

TEST(CursorRegistryState, ValidatesOwnershipAndBounds) {
    // The starting registry has to pass first; otherwise a refusal below could come from the
    // fixture and not from the breach.
    ASSERT_EQ(refusal(populated()), "");
    const std::string ownership = "Cursor observation ownership is invalid";
    const std::string usage = "Cursor usage qualification is invalid";
    struct Breach {
        std::string name;
        std::function<void(CursorRegistryState&)> apply;
        std::string refusal;
    };
    // Gives the cases a reference into the list, so their changes reach the registry itself.
    // Pushing back that same element is allowed, as the vector copies it correctly even when it
    // has to grow.
    const auto desktop = [](CursorRegistryState& state) -> CursorDesktopPreparation& {
        return state.desktopPreparations->front();
    };
    // Each entry carries one breach and the message expected for it. The case with two breaches, a
    // wrong owner and an empty model, fixes the order: the usage message wins, so usage is checked
    // before ownership.
    for (const Breach& breach : std::vector<Breach>{
             {"version 2", [](auto& s) { s.version = 2; }, ownership},
             {"other owner", [](auto& s) { s.owner = 502; }, ownership},
             {"other data root", [](auto& s) { s.dataRoot = "/home/v/.cursor"; }, ownership},
             {"usage of another account", [](auto& s) { s.authorizedAccountID = "other"; }, usage},
             {"usage before ownership",
              [](auto& s) {
                  s.owner = 502;
                  s.usageQualification->model = "";
              },
              usage},
             {"two observations of a chat", [](auto& s) { s.sessions.push_back(s.sessions[0]); }, ownership},
             {"key is not the thread id",
              [](auto& s) {
                  // The id is well formed but belongs to another chat, so only the mismatch with
                  // the thread's identity can cause the refusal.
                  s.sessions[0].state.thread.id =
                      ConversationRef::fromKey(chatIdentity("1b4e28ba-2fa1-11d2-883f-0016d3cca427").key());
              },
              ownership},
             {"observation without identity", [](auto& s) { s.sessions[0].state.thread.identity.reset(); },
              ownership},
             {"observation elsewhere", [](auto& s) { s.sessions[0].state.workspace = "/other"; }, ownership},
             {"codex identity",
              [](auto& s) { s.sessions[0].state.thread.identity->provider = AgentProvider::codex; },
              ownership},
             {"two dispatches with one id", [](auto& s) { s.dispatches.push_back(s.dispatches[0]); },
              ownership},
             {"relative dispatch workspace", [](auto& s) { s.dispatches[0].identity.workspace = "project"; },
              ownership},
             {"dispatch without account", [](auto& s) { s.dispatches[0].identity.accountID = ""; },
              ownership},
             {"non-canonical CLI workspace", [](auto& s) { (*s.preparations)[0].workspace = "/tmp/../"; },
              ownership},
             {"CLI native id not a UUID", [](auto& s) { (*s.preparations)[0].nativeID = "chat"; }, ownership},
             {"201 CLI reservations",
              [](auto& s) {
                  // Adds 200 copies to the one reservation already there, giving 201, one more
                  // than is accepted.
                  for (unsigned n = 1; n <= 200; ++n) {
                      auto extra = (*s.preparations)[0];
                      // Builds distinct ids from the counter's two low bytes: 1 gives the bytes 1
                      // and 0, 200 gives 200 and 0. None equals the all-zero id of the original,
                      // so the count is what breaks and not a duplicate id.
                      extra.id =
                          Uuid(Uuid::Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
                      s.preparations->push_back(extra);
                  }
              },
              ownership},
             {"two desktop reservations with one id",
              [&](auto& s) { s.desktopPreparations->push_back(desktop(s)); }, ownership},
             {"upper-case previous id", [&](auto& s) { desktop(s).previousConversationIDs.push_back("ABC"); },
              ownership},
             {"control character in previous id",
              [&](auto& s) { desktop(s).previousConversationIDs.push_back("a\u200Bb"); }, ownership},
             {"257-byte previous id",
              [&](auto& s) { desktop(s).previousConversationIDs.push_back(std::string(257, 'a')); },
              ownership},
             {"source missing from previous ids",
              [&](auto& s) { desktop(s).previousConversationIDs = {"other"}; }, ownership},
             {"CLI source", [&](auto& s) { desktop(s).source.surface = AgentExecutionSurface::cli; },
              ownership},
             {"empty not-pressed reason", [&](auto& s) { desktop(s).notPressedReason = ""; }, ownership},
             {"long preflight failure",
              [&](auto& s) { desktop(s).preflightFailures = std::vector{std::string(1025, 'f')}; },
              ownership},
             {"created chat not new", [&](auto& s) { desktop(s).identity = chatIdentity(); }, ownership},
         }) {
        // A fresh registry for each case keeps one breach from carrying over into the next.
        CursorRegistryState state = populated();
        breach.apply(state);
        EXPECT_EQ(refusal(state), breach.refusal) << breach.name;
    }

    CursorRegistryState full = populated();
    // This loop stops at 199, so with the original there are exactly 200 desktop reservations. All
    // copies name the same source and created chat, which is accepted as long as their own ids
    // differ.
    for (unsigned n = 1; n < 200; ++n) {
        auto extra = full.desktopPreparations->front();
        extra.id = Uuid(Uuid::Bytes{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)});
        full.desktopPreparations->push_back(extra);
    }
    EXPECT_EQ(refusal(full), "") << "200 reservations pass";
}

TEST(CursorRegistryState, BindingAnotherAccountClearsEveryQualification) {
    CursorRegistryState state = populated();
    // The fixture leaves the version fields unset, so they are filled first; without this the
    // later check that they are empty would prove nothing.
    state.cliDeliveryVersion = "2025.1";
    state.desktopDeliveryVersion = state.desktopDeliveryReceiptVersion = "3.30.8";
    state.cliApprovalVersion = "2025.1";
    state.desktopApprovalVersion = "3.30.8";

    CursorRegistryState same = state;
    same.bind("acct");
    EXPECT_EQ(same, state) << "binding the bound account changes nothing";

    state.bind("other");
    EXPECT_EQ(state.authorizedAccountID, "other");
    // Each optional counts as true when it holds a value, so a single qualification that survived
    // the change of account would fail this line.
    EXPECT_FALSE(state.cliDeliveryVersion || state.desktopDeliveryVersion ||
                 state.desktopDeliveryReceiptVersion || state.cliApprovalVersion ||
                 state.desktopApprovalVersion || state.usageQualification);
    EXPECT_EQ(state.sessions.size(), 1u) << "observations stay";
}

TEST(CursorRegistryState, RecordingReplacesTheChatsEarlierObservation) {
    CursorRegistryState state = populated();
    // The same chat as the observation already present, but seen at 20 instead of 10, so it has to
    // replace that one. The next call brings a different chat and has to add a second entry.
    state.record(observation(chatIdentity(), Date{20}));
    const auto other = chatIdentity("1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    state.record(observation(other, Date{30}));
    ASSERT_EQ(state.sessions.size(), 2u);
    // Position 0 shows that the later observation took over the earlier one's slot; position 1
    // holds the newly added chat.
    EXPECT_EQ(state.sessions[0].observedAt, Date{20});
    EXPECT_EQ(state.sessions[1].state.thread.id.key(), other.key());
}

} // namespace
} // namespace corvane::cursorRegistryStateTests
