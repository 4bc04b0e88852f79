/*
 * Checks the stored file formats in both directions against fixture files. Each test builds a
 * value in code, takes the fixture's text with the owner adjusted where needed, and hands both to
 * expectRoundTrip together with the store's own read and write calls. The values are chosen so
 * that optional fields occur both set and unset, which pins how each form is written. A deliberate
 * change of format therefore needs the fixture and the value changed together.
 */
#include "storage/codex/CodexDesktopPreparationStore.hpp"
#include "storage/cursor/CursorDesktopApprovalStore.hpp"
#include "storage/cursor/CursorRegistry.hpp"
#include "storage/routing/RoutingJournal.hpp"
#include "tests/storage/StorageSamples.hpp"
#include "tests/storage/StoreTestSupport.hpp"
#include "tests/support/BuildPaths.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

// Each stored file kind is pinned to a fixture: the fixture reads back as the value, and the
// value is written back to the fixture's bytes, so neither reading nor writing can drift.
namespace corvane::storedFormatTests {
namespace {

namespace fs = std::filesystem;
using State = CursorDesktopApprovalRecord::State;
using samples::uuid;
using testing::contentOf;

// The fixtures name user 501 as the owner of their records.
const std::string fixtureOwner = R"("owner":501)";
// The number of the user running the tests takes the place of the fixtures' 501, so the tests do
// not depend on being run by that user.
const std::string currentOwner = R"("owner":)" + std::to_string(::getuid());
// This id contains letters, so the byte comparison also pins whether they are written in upper or
// lower case.
const Uuid lettered = *Uuid::parse("6f9619ff-8b86-4011-b42d-00c04fc964ff");

std::string fixture(const std::string& name) {
    return contentOf(corvane::testing::fixturesFolder() / "storage" / name);
}

// The fixture with the current user as the owner of its record (the first owner in it) or of
// everything in it.
std::string ownedRecord(const std::string& name) {
    // Only the first owner changes. Later ones belong to the data, such as the 501 in the sample
    // chats' identities, and must still equal the expected values. A fixture without the owner
    // text makes replace() throw, so the test fails rather than going on with unadjusted bytes.
    std::string text = fixture(name);
    return text.replace(text.find(fixtureOwner), fixtureOwner.size(), currentOwner);
}
std::string ownedThroughout(const std::string& name) {
    std::string text = fixture(name);
    for (auto at = text.find(fixtureOwner); at != std::string::npos; at = text.find(fixtureOwner, at))
        text.replace(at, fixtureOwner.size(), currentOwner);
    return text;
}

// Places the bytes at the file, reads them back as `expected`, then writes `expected` again
// from nothing and requires the same bytes.
template <class T>
void expectRoundTrip(const fs::path& file, const std::string& bytes, const T& expected,
                     const std::function<T()>& read, const std::function<void(const T&)>& write) {
    // Some files lie in folders that no store call has made yet, such as a capture in
    // "desktop-approval-captures".
    fs::create_directories(file.parent_path());
    testing::writeFile(file, bytes);
    EXPECT_EQ(read(), expected);
    // Without this step a write that did nothing would pass, because the planted bytes would still
    // be there. It also lets stores that add to existing records start from an empty history.
    fs::remove(file);
    write(expected);
    EXPECT_EQ(contentOf(file), bytes);
}

TEST(StoredFormats, CursorDesktopApprovalFiles) {
    testing::TemporaryDirectory folder;
    const CursorDesktopApprovalStore store(folder / "cursor");

    // The shell command has no kind but has a tool use id, and the edit below has a kind but no
    // tool use id, so the fixture shows both fields present and absent.
    CursorPendingDesktopCommand shell = samples::pendingCommand(1);
    shell.requestID = lettered;
    // Fractions such as .25, .5 and .125 are exact in binary, so the dates can be compared for
    // equality after passing through text, and lost fractions of a second would show.
    shell.receivedAt = Date{757382400.25};
    CursorPendingDesktopCommand edit = samples::pendingCommand(2, CursorDesktopRequestKind::edit);
    edit.toolUseID.reset();
    edit.command = "/Users/me/notes.txt";
    edit.receivedAt = Date{757382401.5};
    expectRoundTrip<std::vector<CursorPendingDesktopCommand>>(
        store.root() / "desktop-approval-pending.json", ownedRecord("desktop-approval-pending.json"),
        {shell, edit}, [&] { return store.pending(); },
        [&](const auto& pending) { store.savePending(pending); });

    // Only this record gets a Cursor version. The other keeps the sample's unset one, which pins
    // the form of a record without it.
    CursorDesktopApprovalRecord pressed = samples::approvalRecord(1, State::pressed, Date{757382400.25});
    pressed.requestID = lettered;
    pressed.cursorVersion = "3.30.8";
    const auto uncertain = samples::approvalRecord(2, State::uncertain, Date{757382460});
    // save() also takes a time. The one given is the date of the later record, 59.75 s after the
    // first, and both records have to be in the file for the bytes to match.
    expectRoundTrip<std::vector<CursorDesktopApprovalRecord>>(
        store.root() / "desktop-approvals.json", ownedRecord("desktop-approvals.json"), {pressed, uncertain},
        [&] { return store.records(); }, [&](const auto& records) { store.save(records, Date{757382460}); });

    const std::string captureID = "1b4e28ba-2fa1-41d2-883f-0016d3cca427";
    // The reader dereferences the result, which relies on the planted file being found for the
    // edit kind. The kind is given both in the value and in the lookup, and the two have to agree.
    expectRoundTrip<CursorDesktopApprovalQualification>(
        store.root() / "desktop-edit-approval-qualification.json",
        ownedRecord("desktop-edit-approval-qualification.json"),
        {"3.30.8", captureID, Date{757382400.125}, CursorDesktopRequestKind::edit},
        [&] { return *store.qualification(CursorDesktopRequestKind::edit); },
        [&](const auto& qualification) { store.qualify(qualification); });

    using Node = CursorDesktopApprovalCapture::Node;
    // The two nodes complement each other: this one has a name and an enabled state but no classes
    // or children, and the card has classes and a child but neither name nor state. Together they
    // pin empty lists, unset fields and nesting.
    const Node run{.role = "AXButton",
                   .classes = {},
                   .name = "Run",
                   .textLength = 3,
                   .equalsCommand = false,
                   .enabled = true,
                   .children = {}};
    const Node card{.role = "AXGroup",
                    .classes = {"ui-shell-tool-call", "ui-shell-tool-call--pending"},
                    .name = std::nullopt,
                    .textLength = 12,
                    .equalsCommand = false,
                    .enabled = std::nullopt,
                    .children = {run}};
    // The counts 1, 42, 7 and 13 all differ, so two fields exchanged in reading or writing cannot
    // go unnoticed.
    const CursorDesktopApprovalCapture capture{.id = captureID,
                                               .date = Date{757382400.5},
                                               .cursorVersion = "3.30.8",
                                               .requestID = lettered,
                                               .kind = CursorDesktopRequestKind::shell,
                                               .conversationMatchesSelection = true,
                                               .result = "Matched",
                                               .matched = true,
                                               .windowCount = 1,
                                               .nodeCount = 42,
                                               .classifiedNodes = 7,
                                               .complete = true,
                                               .elapsedMilliseconds = 13,
                                               .toolCallClasses = card.classes,
                                               .cards = {card}};
    // The file's name is the capture's id, so the path planted here and the id passed to
    // store.capture() have to be the same.
    const std::string captureFile = "desktop-approval-captures/" + captureID + ".json";
    expectRoundTrip<CursorDesktopApprovalCapture>(
        store.root() / captureFile, ownedRecord(captureFile), capture,
        [&] { return *store.capture(captureID); }, [&](const auto& written) { store.writeCapture(written); });
}

TEST(StoredFormats, CursorRegistry) {
    testing::TemporaryDirectory folder;
    CursorRegistry registry(folder / "cursor" / "registry.json", samples::cursorOwner,
                            samples::cursorDataRoot);
    // The fixture is used without a change of owner: the registry is given its owner as an
    // argument, and samples::cursorOwner is the fixture's 501.
    expectRoundTrip<CursorRegistryState>(
        registry.path(), fixture("registry.json"), samples::populatedRegistry(),
        [&] { return registry.load(); }, [&](const auto& state) { registry.save(state); });
}

TEST(StoredFormats, CodexDesktopPreparations) {
    testing::TemporaryDirectory folder;
    const CodexDesktopPreparationStore store(folder / "codex-desktop-preparations.json");
    // The owner inside the receipt stays 501, since ownedRecord() replaces only the first owner in
    // the file. This receipt has been opened and staged and carries no issue.
    const CodexDesktopPreparation staged{.id = lettered,
                                         .accountID = uuid(1),
                                         .nativeAccountID = "acct-7",
                                         .home = "/Users/me/.codex",
                                         .owner = 501,
                                         .executable = "/Applications/Codex.app/Contents/Resources/codex",
                                         .workspace = "/Users/me/app",
                                         .fingerprint = "sha256:ab12",
                                         .appVersion = "26.1",
                                         .date = Date{757382400.75},
                                         .baselineConversationIDs = {"0199a6f1-2c3d-7e4f-8a9b-0c1d2e3f4a5b"},
                                         .openedAt = Date{757382405},
                                         .stagedConversationID = "0199a6f2-0000-7000-8000-000000000001"};
    // The copy reverses the first receipt's progress: no baseline, not opened, not staged, but
    // with an issue. It comes last in the list because an unstaged receipt keeps the store from
    // reserving another.
    CodexDesktopPreparation failed = staged;
    failed.id = uuid(10);
    failed.date = Date{757382500};
    failed.baselineConversationIDs.clear();
    failed.openedAt.reset();
    failed.stagedConversationID.reset();
    failed.issue = "Codex did not open the chat";
    expectRoundTrip<std::vector<CodexDesktopPreparation>>(
        store.path(), ownedRecord("codex-desktop-preparations.json"), {staged, failed},
        [&] { return store.read(); },
        [&](const auto& receipts) {
            // The store has no call here that writes a whole list, so the file grows by one
            // reservation at a time, in the fixture's order. A false result would mean that the
            // receipt was already stored. The assertion leaves only this closure, and the byte
            // comparison after it still runs.
            for (const auto& receipt : receipts)
                ASSERT_TRUE(store.reserve(receipt));
        });
}

TEST(StoredFormats, AccountRoutingJournal) {
    testing::TemporaryDirectory folder;
    const RoutingJournal journal(folder / "account-routing-v1.json", ::getuid());
    // This account's owner is the current user, unlike the fixed 501 in the other samples. That is
    // why its fixture goes through ownedThroughout(), which changes the owners inside the records
    // too.
    AccountContext account{.id = uuid(1),
                           .name = "Work",
                           .product = AgentProduct::codex,
                           .scope = AccountScope::personal,
                           .scopeVerified = true,
                           .nativeAccountID = "acct-7",
                           .billingScope = "plus",
                           .dataRoot = "/Users/me/.codex",
                           .executable = "/usr/local/bin/codex",
                           .owner = ::getuid(),
                           .surfaces = {AgentExecutionSurface::desktop, AgentExecutionSurface::cli}};
    // One cap is set by duration and the other by pool, each leaving the other field at its
    // default. The percentages 80 and 92.5 pin how whole and fractional numbers are written.
    account.budget = AccountBudget{true,
                                   {AllowanceCap{.durationMinutes = 300, .percent = 80},
                                    AllowanceCap{.pool = "weekly", .percent = 92.5}}};
    account.identityVerifiedAt = Date{757382400.5};
    RoutingSnapshot snapshot;
    snapshot.accountPolicyVersion = 1;
    snapshot.accounts = {account};
    // The project authorizes uuid(1), the id of the one account in the snapshot, so its reference
    // leads to an account that exists.
    ProjectRoutingPolicy project{
        .id = uuid(1001), .name = "App", .workspace = "/Users/me/app", .authorizedAccountIDs = {uuid(1)}};
    project.automaticAcceptance = std::vector<std::string>{"Tests pass"};
    project.automaticChecks = std::vector<std::string>{"make test"};
    snapshot.projects = {project};
    expectRoundTrip<RoutingSnapshot>(
        journal.path(), ownedThroughout("account-routing-v1.json"), snapshot, [&] { return journal.load(); },
        [&](const auto& written) { journal.save(written); });
}

} // namespace
} // namespace corvane::storedFormatTests
