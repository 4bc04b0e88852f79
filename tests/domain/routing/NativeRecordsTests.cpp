/*
 * Checks the records kept about native sessions, runs, delivery qualifications, managed chats and
 * capabilities, mostly by encoding a value, editing the JSON and decoding it again. The shared
 * rule is that an empty optional value is left out when written, while a missing required key
 * throws DecodingError even if a new record has a default for it. Two subjects go beyond JSON. A
 * qualification derives its nonce and message from its id, and workspace overlap is decided on
 * paths put through a function that the caller passes in.
 */
#include "domain/json/Codec.hpp"
#include "domain/routing/ManagedChatRecord.hpp"
#include "domain/routing/NativeAgentCapabilities.hpp"
#include "domain/routing/NativeQualificationHold.hpp"
#include "domain/routing/NativeRunRecord.hpp"
#include "domain/routing/NativeTransportQualification.hpp"
#include "domain/routing/WorkspaceOwnership.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "tests/domain/routing/RoutingSamples.hpp"
#include "tests/support/SequentialIdSource.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace corvane::nativeRecordsTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;

TEST(NativeTransportQualification, NonceAndMessageAreExact) {
    // The source hands out uuid(10) and then uuid(11), so two calls with equal arguments still
    // give different ids and therefore different nonces.
    testing::SequentialIdSource ids(10);
    const auto first = NativeTransportQualification::make(uuid(1), ConversationRef::fromKey("t-1"), "fp",
                                                          std::nullopt, Date{5}, ids);
    const auto second = NativeTransportQualification::make(uuid(1), ConversationRef::fromKey("t-1"), "fp",
                                                           std::nullopt, Date{5}, ids);
    // The fields not named here keep their defaults, so this equality also shows that make() fills
    // in nothing beyond the id and its arguments.
    EXPECT_EQ(first, (NativeTransportQualification{.id = uuid(10),
                                                   .accountID = uuid(1),
                                                   .thread = ConversationRef::fromKey("t-1"),
                                                   .fingerprint = "fp",
                                                   .date = Date{5}}));
    EXPECT_EQ(second.id, uuid(11));
    EXPECT_NE(first.nonce(), second.nonce());
    EXPECT_FALSE(first.observedTurn);
    EXPECT_FALSE(first.accountBinding);

    // This id has lower-case letters, which makes the change of case visible: the nonce is the
    // fixed prefix followed by the id in upper case.
    const auto decoded = decodeText<NativeTransportQualification>(
        R"({"id":"1b4e28ba-2fa1-11d2-883f-0016d3cca427","accountID":"00000000-0000-4000-8000-000000000001",)"
        R"("thread":"t-1","fingerprint":"fp","date":5,"observedTurn":null})");
    EXPECT_EQ(decoded.nonce(), "CORVANE-QUALIFIED-1B4E28BA-2FA1-11D2-883F-0016D3CCA427");
    // The message carries the same nonce inside fixed wording, so a change to either the wording
    // or the id format breaks this comparison.
    EXPECT_EQ(decoded.message(),
              "Corvane bounded native delivery qualification. Reply exactly "
              "CORVANE-QUALIFIED-1B4E28BA-2FA1-11D2-883F-0016D3CCA427. Use no tools and do no "
              "other work.");
    EXPECT_FALSE(decoded.baselineTurn || decoded.observedTurn || decoded.accountBinding);
    // Writing does not give back the input text: the id comes out in upper case and the null
    // observedTurn disappears.
    EXPECT_EQ(
        encodeText(decoded),
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","accountID":"00000000-0000-4000-8000-000000000001",)"
        R"("thread":"t-1","fingerprint":"fp","date":5})");

    for (const char* key : {"fingerprint", "date"}) {
        // Encoding afresh on each pass keeps exactly one key missing, so a throw can be pinned on
        // that key.
        auto document = json::encode(decoded);
        document.erase(key);
        EXPECT_THROW(json::decode<NativeTransportQualification>(document), DecodingError) << key;
    }
}

TEST(NativeSessionRecords, NewRecordsWriteOnlyTheirGivenKeys) {
    const NativeSessionReference reference{AgentProduct::claudeCode, AgentExecutionSurface::cli, uuid(1),
                                           uuid(2)};
    WorkTarget target;
    target.thread = ConversationRef(reference);
    target.workspace = "/srv/app";
    const NativeSessionRecord session{reference, target, samples::account(1)};
    const auto sessionJSON = json::encode(session);
    // The two empty values are treated differently. A missing conversation id is left out, while
    // an empty run list is still written as an array and must be present when read.
    EXPECT_FALSE(sessionJSON.contains("nativeConversationID"));
    EXPECT_EQ(sessionJSON["runIDs"], json::Json::array());
    EXPECT_EQ(json::decode<NativeSessionRecord>(sessionJSON), session);
    // The key is erased from a copy, so the failure comes from runIDs alone; the same document
    // decoded correctly just above.
    auto withoutRuns = sessionJSON;
    withoutRuns.erase("runIDs");
    EXPECT_THROW(json::decode<NativeSessionRecord>(withoutRuns), DecodingError);

    NativeRunRecord run{.runID = uuid(20),
                        .session = session,
                        .message = "Do it",
                        .date = Date{9},
                        .executableFingerprint = "sha"};
    auto runJSON = json::encode(run);
    // Keys are collected in document order, so this checks order as well as presence. The expected
    // order is not alphabetical, which means the JSON type has to keep keys as they were inserted.
    std::vector<std::string> keys;
    for (const auto& [key, value] : runJSON.items())
        keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"runID", "session", "message", "date", "executableFingerprint"}));
    EXPECT_EQ(json::decode<NativeRunRecord>(runJSON), run);

    // Fills optional fields that the first encoding left out, so the round trip covers them as
    // well, with a nested report among them.
    run.processID = 4242;
    run.qualificationNonce = "CORVANE-NATIVE-1";
    run.provenUnsent = true;
    run.acknowledgedReport = WorkReport{.taskID = uuid(7),
                                        .runID = uuid(20),
                                        .thread = ConversationRef(reference),
                                        .checkpoint = WorkCheckpoint{"done", "", "", "", "abc", {}},
                                        .final = true,
                                        .acceptedCriteria = {"Tests pass"},
                                        .checks = {}};
    EXPECT_EQ(decodeText<NativeRunRecord>(encodeText(run)), run);
    // runJSON was encoded before the fields above were filled in, so the process id is the only
    // change to it. A number given as text is refused, not converted.
    runJSON["processID"] = "4242";
    EXPECT_THROW(json::decode<NativeRunRecord>(runJSON), DecodingError);

    const NativeQualificationHold hold{ConversationRef(reference), uuid(1), uuid(20),
                                       "Confirm the run stopped"};
    auto holdJSON = json::encode(hold);
    EXPECT_EQ(json::decode<NativeQualificationHold>(holdJSON), hold);
    // The reason is required even though it is only text for a reader.
    holdJSON.erase("reason");
    EXPECT_THROW(json::decode<NativeQualificationHold>(holdJSON), DecodingError);
}

TEST(ManagedChatRecord, NewRecordObservesExistingWork) {
    const ManagedChatRecord record{.id = "m-1",
                                   .projectID = uuid(50),
                                   .accountID = uuid(1),
                                   .thread = ConversationRef::fromKey("t-1"),
                                   .name = "Chat",
                                   .enabled = true,
                                   .observedAt = Date{3}};
    // No reason was given above, so this is the default of a new record.
    EXPECT_EQ(record.reason, "Observing existing work");
    const std::string text = encodeText(record);
    EXPECT_EQ(text, R"({"id":"m-1","projectID":"00000000-0000-4000-8000-000000000050",)"
                    R"("accountID":"00000000-0000-4000-8000-000000000001","thread":"t-1","name":"Chat",)"
                    R"("enabled":true,"reason":"Observing existing work","observedAt":3})");
    auto document = json::parse(text);
    // The key is absent from the text above, and null must mean the same as absent.
    document["explicitlyManaged"] = nullptr;
    EXPECT_EQ(json::decode<ManagedChatRecord>(document), record);
    // The default reason applies only to records built in code. Decoding does not fall back to it,
    // so a document without the key fails.
    for (const char* key : {"reason", "observedAt"}) {
        auto missing = json::parse(text);
        missing.erase(key);
        EXPECT_THROW(json::decode<ManagedChatRecord>(missing), DecodingError) << key;
    }
}

// Overlap goes by whole path components, not by leading characters: "/srv/app" holds
// "/srv/app/src" but not "/srv/apple". Paths are normalised first, so "/srv/x/../app" counts as
// "/srv/app" and therefore contains "/srv/app/a". The root contains every absolute path, and a
// relative path does not match an absolute one merely because it ends the same way.
TEST(WorkspaceOwnership, OverlapsForOneFolderOrOneInsideTheOther) {
    const struct {
        std::string first;
        std::string second;
        bool overlaps;
    } cases[] = {
        {"/srv/app", "/srv/app/src", true},    {"/srv/app", "/srv/apple", false},
        {"/srv/app/", "/srv/app", true},       {"/srv/./app", "/srv/app", true},
        {"/srv/x/../app", "/srv/app/a", true}, {"/", "/srv/app", true},
        {"work/app", "work/app/src", true},    {"work/app", "/home/me/work/app", false},
        {"/srv/a", "/srv/b", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorkspaceOwnership::overlaps(c.first, c.second, platform::canonicalPath), c.overlaps)
            << c.first << " " << c.second;
        // The answer must not depend on which folder is given first, so each pair is also asked in
        // reverse.
        EXPECT_EQ(WorkspaceOwnership::overlaps(c.second, c.first, platform::canonicalPath), c.overlaps)
            << c.second << " " << c.first;
    }

    // Symbolic links can only be resolved against real folders, so this part needs a directory on
    // disk.
    testing::TemporaryDirectory folder;
    std::filesystem::create_directories(folder / "work" / "app" / "src");
    std::filesystem::create_directory_symlink(folder / "work" / "app", folder / "link");
    // By text alone the two paths are unrelated. They overlap because the link leads to work/app,
    // which contains src.
    EXPECT_TRUE(WorkspaceOwnership::overlaps(
        (folder / "link").string(), (folder / "work" / "app" / "src").string(), platform::canonicalPath));
    // The apple folder is not created, so canonicalPath also has to cope with a path that does not
    // exist.
    EXPECT_FALSE(WorkspaceOwnership::overlaps((folder / "link").string(),
                                              (folder / "work" / "apple").string(), platform::canonicalPath));
}

TEST(NativeAgentCapabilities, StartsUnqualifiedAndDecodesStrictly) {
    const NativeAgentCapabilities capabilities;
    const std::string text = encodeText(capabilities);
    // Each capability starts unqualified and carries its own reason, so a default value already
    // explains what is lacking.
    EXPECT_EQ(text,
              R"({"discovery":{"qualified":false,"reason":"Native discovery needs qualification"},)"
              R"("delivery":{"qualified":false,"reason":"Native delivery needs qualification"},)"
              R"("usage":{"qualified":false,"reason":"Fresh included-usage source needs qualification"},)"
              R"("completion":{"qualified":false,"reason":"Native completion needs qualification"},)"
              R"("gui":{"qualified":false,"reason":"GUI execution needs qualification"}})");
    auto document = json::parse(text);
    // Strictness concerns missing keys only: an unknown key is ignored, but leaving out any one
    // capability such as gui is an error.
    document["extra"] = 1;
    EXPECT_EQ(json::decode<NativeAgentCapabilities>(document), capabilities);
    document.erase("gui");
    EXPECT_THROW(json::decode<NativeAgentCapabilities>(document), DecodingError);

    // Equality includes the reason text, so two values with the same qualified flags can still
    // differ.
    NativeAgentCapabilities reworded = capabilities;
    reworded.usage.reason = "Other";
    EXPECT_NE(reworded, capabilities);
}

} // namespace
} // namespace corvane::nativeRecordsTests
