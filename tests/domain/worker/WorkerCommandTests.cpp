/*
 * Pins the JSON text of worker commands in both directions. One table pairs commands with their
 * exact text and checks encoding and decoding, a second holds looser text that must still decode,
 * and a third holds text that must be refused with a given error kind. The checks are non-fatal,
 * so a mismatch in one row still lets the later rows run.
 */
#include "domain/json/Codec.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::workerCommandTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
namespace command = workerCommand;

// The quotes belong to the text, so an id can be spliced into expected JSON as a complete string
// value.
const std::string id7 = R"("00000000-0000-4000-8000-000000000007")";
const std::string id8 = R"("00000000-0000-4000-8000-000000000008")";
// The row that uses this sets only enabled and codexHome. The rest are defaults of
// ContinuationConfiguration, so a changed default or key order breaks the match.
const std::string configurationJSON =
    R"({"enabled":true,"stopped":false,"paused":false,"retryMinutes":30,"executable":"",)"
    R"("codexHome":"/home/u/.codex","keepAwakeOnAC":false,"approvalsEnabled":false,"unattendedApprovals":false,)"
    R"("observeApprovals":true,"countdownSeconds":5})";

// A command is an object whose one key is its case and whose value is the payload. Named members
// keep their names, a lone unnamed value goes under "_0", and a nested command repeats the form
// inside that "_0". An unset date is left out, so PauseUntil{} writes an empty payload and not a
// null.
TEST(WorkerCommand, EveryCaseInItsJsonForm) {
    const struct {
        WorkerCommand command;
        std::string json;
    } cases[] = {
        {command::Snapshot{}, R"({"snapshot":{}})"},
        {command::Discover{}, R"({"discover":{}})"},
        {command::ConnectCodexDesktop{}, R"({"connectCodexDesktop":{}})"},
        {command::PrepareCodexDesktopChat{"/srv/app", uuid(7)},
         R"({"prepareCodexDesktopChat":{"workspace":"/srv/app","reservationID":)" + id7 + "}}"},
        {command::Configure{ContinuationConfiguration{.enabled = true, .codexHome = "/home/u/.codex"}},
         R"({"configure":{"_0":)" + configurationJSON + "}}"},
        {command::Send{ChatDesignation("t-1"), ""}, R"({"send":{"thread":"t-1","message":""}})"},
        {command::Schedule{ChatDesignation("t-1"), "Continue.", 0},
         R"({"schedule":{"thread":"t-1","message":"Continue.","minutes":0}})"},
        {command::Cancel{uuid(7)}, R"({"cancel":{"_0":)" + id7 + "}}"},
        {command::ResolveContinuation{uuid(7), true},
         R"({"resolveContinuation":{"id":)" + id7 + R"(,"stopped":true}})"},
        {command::Expedite{uuid(7)}, R"({"expedite":{"_0":)" + id7 + "}}"},
        {command::Pause{true}, R"({"pause":{"_0":true}})"},
        {command::PauseUntil{Date{760000000.25}}, R"({"pauseUntil":{"_0":760000000.25}})"},
        {command::PauseUntil{}, R"({"pauseUntil":{}})"},
        {command::Stop{}, R"({"stop":{}})"},
        {command::Resume{}, R"({"resume":{}})"},
        {command::CancelApproval{"hook|1"}, R"({"cancelApproval":{"_0":"hook|1"}})"},
        {command::ApprovalShown{"hook|1"}, R"({"approvalShown":{"_0":"hook|1"}})"},
        {command::Work{workQueueCommand::Cancel{uuid(7)}},
         R"({"work":{"_0":{"cancel":{"_0":)" + id7 + "}}}}"},
        {command::WorkPage{2}, R"({"workPage":{"_0":2}})"},
        {command::WorkCurrent{}, R"({"workCurrent":{}})"},
        {command::WorkAssigned{uuid(7), uuid(8)},
         R"({"workAssigned":{"taskID":)" + id7 + R"(,"runID":)" + id8 + "}}"},
        {command::WorkHistory{uuid(7), uuid(8), 40},
         R"({"workHistory":{"taskID":)" + id7 + R"(,"runID":)" + id8 + R"(,"offset":40}})"},
        {command::Cursor{cursorCommand::Discover{}}, R"({"cursor":{"_0":{"discover":{}}}})"},
        {command::Routing{routingCommand::RepeatedWork{uuid(7)}},
         R"({"routing":{"_0":{"repeatedWork":{"taskID":)" + id7 + "}}}}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeText(c.command), c.json);
        EXPECT_EQ(decodeText<WorkerCommand>(c.json), c.command) << c.json;
    }
}

TEST(WorkerCommand, DecodingIgnoresWhatIsNotACaseOrAPayloadMember) {
    const Uuid lettered = *Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
    const struct {
        std::string json;
        WorkerCommand command;
    } cases[] = {
        {R"({"snapshot":{},"x":1})", command::Snapshot{}},
        {R"({"Snapshot":{},"stop":{"note":true}})", command::Stop{}},
        {R"({"pauseUntil":{"_0":null}})", command::PauseUntil{}},
        {R"({"send":{"thread":"t","message":"m","minutes":3}})", command::Send{ChatDesignation("t"), "m"}},
        {R"({"cancel":{"_0":"6f9619ff-8b86-d011-b42d-00c04fc964ff"}})", command::Cancel{lettered}},
        {R"({"workPage":{"_0":3.0}})", command::WorkPage{3}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeText<WorkerCommand>(c.json), c.command) << c.json;
    // Ids read from either letter case compare equal but are written in capitals, so lower-case
    // input doesn't come back unchanged.
    EXPECT_EQ(encodeText(WorkerCommand(command::Cancel{lettered})),
              R"({"cancel":{"_0":"6F9619FF-8B86-D011-B42D-00C04FC964FF"}})");
}

// The kind tells how the text failed: typeMismatch for a wrong count of cases or a wrong JSON
// type, keyNotFound for a missing required member, valueNotFound for a null one, and dataCorrupted
// for a value of the right type that can't be used, such as 1.5 as a page.
TEST(WorkerCommand, MalformedCommandsFail) {
    using Kind = DecodingError::Kind;
    const struct {
        std::string json;
        Kind kind;
    } cases[] = {
        {"{}", Kind::typeMismatch},
        {R"({"x":{}})", Kind::typeMismatch},
        {R"({"Snapshot":{}})", Kind::typeMismatch},
        {R"({"snapshot":{},"stop":{}})", Kind::typeMismatch},
        {R"({"snapshot":null})", Kind::typeMismatch},
        {R"({"snapshot":true})", Kind::typeMismatch},
        {R"({"stop":[]})", Kind::typeMismatch},
        {R"({"send":{"thread":"a"}})", Kind::keyNotFound},
        {R"({"pause":{"_0":"true"}})", Kind::typeMismatch},
        {R"({"pause":{}})", Kind::keyNotFound},
        {R"({"workPage":{"_0":1.5}})", Kind::dataCorrupted},
        {R"({"cancel":{"_0":"not-a-uuid"}})", Kind::dataCorrupted},
        {R"({"schedule":{"thread":"t","message":"m","minutes":null}})", Kind::valueNotFound},
        {R"({"cursor":{"discover":{}}})", Kind::keyNotFound},
        {R"({"work":{"_0":{}}})", Kind::typeMismatch},
        {R"({"routing":{"_0":{"budget":{}}}})", Kind::keyNotFound},
    };
    for (const auto& c : cases) {
        try {
            decodeText<WorkerCommand>(c.json);
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json << ": " << error.what();
        }
    }
    // These texts are also rows of the table above, which fails if one of them decodes, so only
    // the message is left to check. No known case and two known cases share it.
    for (const char* text : {"{}", R"({"Snapshot":{}})", R"({"snapshot":{},"stop":{}})"}) {
        try {
            decodeText<WorkerCommand>(text);
        } catch (const DecodingError& error) {
            EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << text;
        }
    }
}

} // namespace
} // namespace corvane::workerCommandTests
