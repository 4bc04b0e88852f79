/*
 * Fixes the JSON form of Cursor commands in both directions. A command is an object with one key
 * naming the case, whose value is an object of that case's members. The first test encodes and
 * decodes a table of commands, alone and wrapped in a worker command; the second feeds in
 * malformed text and checks which kind of DecodingError comes out. Encoded text is compared as an
 * exact string, so member order and spelling are held fixed too.
 */
#include "domain/cursor/CursorCommand.hpp"
#include "domain/json/Codec.hpp"
#include "domain/worker/WorkerCommand.hpp"
#include "tests/domain/work/WorkSamples.hpp"

#include <gtest/gtest.h>
#include <string>

namespace corvane::cursorCommandTests {
namespace {

using json::decodeText;
using json::DecodingError;
using json::encodeText;
using samples::uuid;
namespace command = cursorCommand;

// Carries its own quotes so it can be put into raw JSON as it stands. It has to stay the text of
// uuid(7), which the commands in the table hold.
const std::string id7 = R"("00000000-0000-4000-8000-000000000007")";
// Left without quotes, unlike id7, because the same text also builds the ChatDesignation values.
const std::string chat = "cursor:desktop:3530310061:6f9619ff-8b86-d011-b42d-00c04fc964ff";

TEST(CursorCommand, EveryCaseInItsJsonForm) {
    // A whole member, key and value, so that a case can place it first and follow it with a comma
    // and further members.
    const std::string thread = R"("thread":")" + chat + R"(")";
    // A case without members still carries an empty object, and an unnamed member appears as "_0",
    // as in cancel and expedite. The limit of 5,000,000,000 cents is above 4,294,967,295, so that
    // row fails if the amount is ever narrowed to 32 bits.
    const struct {
        CursorCommand command;
        std::string json;
    } cases[] = {
        {command::Discover{}, R"({"discover":{}})"},
        {command::InspectDesktopCreation{ChatDesignation(chat)},
         R"({"inspectDesktopCreation":{)" + thread + "}}"},
        {command::InspectDesktopCreationEnvironment{ChatDesignation(chat)},
         R"({"inspectDesktopCreationEnvironment":{)" + thread + "}}"},
        {command::SelectDesktopCreationLocalEnvironment{ChatDesignation(chat)},
         R"({"selectDesktopCreationLocalEnvironment":{)" + thread + "}}"},
        {command::InspectDesktopCreationRepositories{ChatDesignation(chat)},
         R"({"inspectDesktopCreationRepositories":{)" + thread + "}}"},
        {command::CreateDesktop{ChatDesignation(chat), uuid(7)},
         R"({"createDesktop":{)" + thread + R"(,"reservationID":)" + id7 + "}}"},
        {command::ReviewDesktopCreationNotPressed{uuid(7), "No new chat appeared"},
         R"({"reviewDesktopCreationNotPressed":{"reservationID":)" + id7 +
             R"(,"reason":"No new chat appeared"}})"},
        {command::RefreshUsage{}, R"({"refreshUsage":{}})"},
        {command::Configure{false, true}, R"({"configure":{"recovery":false,"approvals":true}})"},
        {command::Send{ChatDesignation(chat), "Continue."},
         R"({"send":{)" + thread + R"(,"message":"Continue."}})"},
        {command::Schedule{ChatDesignation(chat), "Continue.", 15},
         R"({"schedule":{)" + thread + R"(,"message":"Continue.","minutes":15}})"},
        {command::Cancel{uuid(7)}, R"({"cancel":{"_0":)" + id7 + "}}"},
        {command::Expedite{uuid(7)}, R"({"expedite":{"_0":)" + id7 + "}}"},
        {command::BindAccount{"user_01", true}, R"({"bindAccount":{"_0":"user_01","includedOnly":true}})"},
        {command::QualifyUsage{0}, R"({"qualifyUsage":{"includedMonthlyLimitCents":0}})"},
        {command::QualifyUsage{5'000'000'000},
         R"({"qualifyUsage":{"includedMonthlyLimitCents":5000000000}})"},
        {command::Qualification{ChatDesignation(chat)}, R"({"qualification":{)" + thread + "}}"},
        {command::PermissionQualification{ChatDesignation(chat)},
         R"({"permissionQualification":{)" + thread + "}}"},
        {command::QualifyDesktopApproval{"capture-1"},
         R"({"qualifyDesktopApproval":{"capture":"capture-1"}})"},
        {command::ApprovalTest{ChatDesignation(chat), uuid(7)},
         R"({"approvalTest":{)" + thread + R"(,"reservationID":)" + id7 + "}}"},
        {command::QualifyCurrentDesktopApproval{}, R"({"qualifyCurrentDesktopApproval":{}})"},
    };
    for (const auto& c : cases) {
        // Each direction is checked against the written text, so a mistake made alike in encoding
        // and decoding cannot cancel itself out.
        EXPECT_EQ(encodeText(c.command), c.json);
        EXPECT_EQ(decodeText<CursorCommand>(c.json), c.command) << c.json;
        // Inside a worker command the Cursor command is the "_0" member of "cursor".
        const std::string nested = R"({"cursor":{"_0":)" + c.json + "}}";
        EXPECT_EQ(encodeText(WorkerCommand(workerCommand::Cursor{c.command})), nested);
        EXPECT_EQ(decodeText<WorkerCommand>(nested), WorkerCommand(workerCommand::Cursor{c.command}));
    }
}

TEST(CursorCommand, DecodingNeedsOneCaseAndEveryPayloadMember) {
    // Keys that name no case are passed over, as are members the case does not know: "note" and
    // "extra" change nothing. Member order is free when reading, though fixed when writing.
    EXPECT_EQ(decodeText<CursorCommand>(R"({"note":1,"refreshUsage":{"extra":true}})"),
              CursorCommand(command::RefreshUsage{}));
    EXPECT_EQ(decodeText<CursorCommand>(R"({"bindAccount":{"includedOnly":false,"_0":"u","_1":"x"}})"),
              CursorCommand(command::BindAccount{"u", false}));

    using Kind = DecodingError::Kind;
    // The kinds tell three failures apart. No known case, two of them, or a value of the wrong
    // JSON type is a typeMismatch; a missing member is keyNotFound; strings of the right type
    // whose content cannot be read, as in the last row, are dataCorrupted.
    const struct {
        std::string json;
        Kind kind;
    } cases[] = {
        {"{}", Kind::typeMismatch},
        {R"({"unknown":{}})", Kind::typeMismatch},
        {R"({"discover":{},"refreshUsage":{}})", Kind::typeMismatch},
        {R"({"discover":"now"})", Kind::typeMismatch},
        {R"({"bindAccount":{"_0":"u"}})", Kind::keyNotFound},
        {R"({"bindAccount":{"includedOnly":true}})", Kind::keyNotFound},
        {R"({"configure":{"recovery":false}})", Kind::keyNotFound},
        {R"({"qualifyUsage":{"includedMonthlyLimitCents":"100"}})", Kind::typeMismatch},
        {R"({"createDesktop":{"thread":"t","reservationID":"r"}})", Kind::dataCorrupted},
    };
    for (const auto& c : cases) {
        try {
            decodeText<CursorCommand>(c.json);
            // Without this a text that decodes would pass, because the only other check sits in
            // the handler.
            ADD_FAILURE() << "decoded " << c.json;
        } catch (const DecodingError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json << ": " << error.what();
        }
    }
    // The kind alone cannot tell two cases in one object from a payload of the wrong type, so the
    // message is pinned as well. The table above already holds this input and covers the chance
    // that nothing is thrown.
    try {
        decodeText<CursorCommand>(R"({"discover":{},"refreshUsage":{}})");
    } catch (const DecodingError& error) {
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
    }
    // A worker command that carries a malformed Cursor command fails as a whole.
    EXPECT_THROW(decodeText<WorkerCommand>(R"({"cursor":{"_0":{"configure":{"recovery":true}}}})"),
                 DecodingError);
}

} // namespace
} // namespace corvane::cursorCommandTests
