// The native command-line adapter's construction, reservations, gate, capabilities and usage, on
// real files with the real routing engine.
#include "platform/files/FileDescriptor.hpp"
#include "tests/engine/native/NativeCLIAdapterFixture.hpp"
#include "tests/support/BlockOn.hpp"

#include <boost/asio/thread_pool.hpp>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

namespace corvane::nativeCLIAdapterTests {
namespace {

using testing::run;
using testing::uuid;

// Builds native command-line adapters over planted files, awaits their operations on the fixture's
// loop and compares refusal texts, answers or stored bytes with the expected ones. The routing
// snapshot is planted before the engine starts and the session store before an adapter is
// constructed, because construction already judges the stored records. Tests that need special
// checks, an environment or a thread pool build an adapter of their own instead of using the
// fixture's resumed one. The helpers here turn a construction into text and supply a session
// record whose parts agree, so that a test can break exactly one of them.
class NativeCLIAdapterTest : public testing::NativeCLIAdapterFixture {
public:
    // Makes an adapter that lives only for this call and returns the text of its exception, or ""
    // when construction succeeds. The root is the Codex one whatever the product, and `engine`
    // must have been started before.
    std::string constructionFailure(AgentProduct product) {
        try {
            NativeCLIAdapter made(io.get_executor(), product, engine, root(AgentProduct::codex), {},
                                  adapterFacilities());
            return "";
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // The same account supplies the reference, the target and the stored account, so identifiers,
    // owners and product agree. Equal reservation numbers give equal references, which the
    // duplicate case relies on.
    NativeSessionRecord session(const AccountContext& account, unsigned reservation) const {
        const NativeSessionReference reference{AgentProduct::codex, AgentExecutionSurface::cli, account.id,
                                               uuid(reservation)};
        WorkTarget target;
        // The thread is derived from the reference, so its key is the reference's key. A change to
        // the reference alone would break that agreement as well.
        target.thread = ConversationRef(reference);
        target.name = "Codex CLI";
        target.executable = account.executable;
        target.codexHome = account.dataRoot;
        target.owner = account.owner;
        target.workspace = workspace;
        target.accountContextID = account.id;
        target.product = AgentProduct::codex;
        return NativeSessionRecord{.reference = reference, .target = target, .account = account};
    }
};

TEST_F(NativeCLIAdapterTest, ConstructionRefusesOtherProductsAndStoresThatBreakOwnership) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    EXPECT_EQ(constructionFailure(AgentProduct::cursor), "Not a supported native CLI product");
    // The control case: the same product and root construct without error, so the later refusals
    // can only come from the planted store.
    EXPECT_EQ(constructionFailure(AgentProduct::codex), "") << "no store yet: no sessions";
    // Has to be checked before the first plantSessions call, which puts a store under this root.
    EXPECT_FALSE(std::filesystem::exists(root(AgentProduct::codex))) << "construction creates nothing";

    // Each change breaks one agreement inside a record that is otherwise valid. The owner case,
    // for instance, raises only the account's owner, while the target keeps the old one.
    const struct {
        const char* name;
        std::function<void(NativeSessionRecord&)> change;
    } broken[] = {
        {"a thread other than the key",
         [](NativeSessionRecord& s) { s.target.thread = ConversationRef::fromStoredText("agent:other"); }},
        {"another user's account", [](NativeSessionRecord& s) { s.account.owner += 1; }},
        {"an account other than the reference's", [](NativeSessionRecord& s) { s.account.id = uuid(9); }},
        {"a desktop reference",
         [](NativeSessionRecord& s) {
             // The thread is rebuilt from the changed reference, so key and thread still match and
             // the surface alone is left to be refused.
             s.reference.surface = AgentExecutionSurface::desktop;
             s.target.thread = ConversationRef(s.reference);
         }},
    };
    for (const auto& breaking : broken) {
        // A fresh record for every case, since the changes would otherwise add up and hide which
        // one was refused.
        NativeSessionRecord record = session(account, 40);
        breaking.change(record);
        // The valid session comes first, so checking only the first record would not be enough.
        // Its number 41 differs from 40, which keeps the duplicate rule out of these cases.
        plantSessions(AgentProduct::codex, {session(account, 41), record});
        EXPECT_EQ(constructionFailure(AgentProduct::codex), "Native CLI ownership is invalid")
            << breaking.name;
    }
    // Both records are valid on their own; only their shared reference makes the store invalid.
    plantSessions(AgentProduct::codex, {session(account, 40), session(account, 40)});
    EXPECT_EQ(constructionFailure(AgentProduct::codex), "Native CLI ownership is invalid") << "a duplicate";
}

TEST_F(NativeCLIAdapterTest, ReservationsAreCheckedRepeatableAndBounded) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    std::filesystem::create_directories(folder / "real");
    std::filesystem::create_directory_symlink(folder / "real", folder / "link");
    std::ofstream(folder / "file") << "x";
    startAdapter(AgentProduct::codex, {account});

    // Yields the refusal's text, or "" if the reservation went through. The surface defaults to
    // the command line, so a case names it only when the surface is what it tests.
    const auto reserveIn = [&](std::string place, unsigned reservation,
                               AgentExecutionSurface surface = AgentExecutionSurface::cli) {
        return refusalOf(adapter->createSession(account, std::move(place), surface, uuid(reservation)));
    };
    // Three ways a place fails: a relative path, a path that exists but is no directory, and an
    // absolute path with nothing there.
    EXPECT_EQ(reserveIn("workspace", 40), "invalid: Choose an existing local workspace");
    EXPECT_EQ(reserveIn((folder / "file").string(), 40), "invalid: Choose an existing local workspace");
    EXPECT_EQ(reserveIn(base + "/missing", 40), "invalid: Choose an existing local workspace");
    // The workspace itself is acceptable here, so the refusal is due to the surface. None of these
    // refused calls may keep number 40, which is reserved successfully further down.
    EXPECT_EQ(reserveIn(workspace, 40, AgentExecutionSurface::desktop),
              "invalid: Native CLI target is not eligible");

    const WorkTarget linked = run(io, adapter->createSession(account, (folder / "link").string(),
                                                             AgentExecutionSurface::cli, uuid(41)));
    EXPECT_EQ(linked.workspace, base + "/real") << "stored with its link resolved";
    // Rebuilds the expected reference from product, surface, account and reservation number, to
    // show that the thread's key depends on these and not on the workspace.
    const NativeSessionReference reference{AgentProduct::codex, AgentExecutionSurface::cli, account.id,
                                           uuid(41)};
    EXPECT_EQ(linked.thread.key(), reference.key());
    EXPECT_EQ(linked.name, "Codex CLI");
    EXPECT_EQ(linked.codexHome, dataRoot);
    EXPECT_EQ(linked.accountContextID, account.id);

    const WorkTarget first = reserve(account, 40);
    // Taken after the first reservation of 40 and compared after the second, so that even a
    // rewrite with different content would show.
    const std::string bytes = sessionsBytes(AgentProduct::codex);
    EXPECT_EQ(reserve(account, 40), first);
    EXPECT_EQ(sessionsBytes(AgentProduct::codex), bytes) << "a repeated reservation writes nothing";
    // The directory exists and would be accepted for a new number. Number 40 already belongs to
    // another workspace, so the same number with a different place is refused instead of being
    // moved.
    EXPECT_EQ(reserveIn(base + "/real", 40), "invalid: Reservation identity changed");
}

TEST_F(NativeCLIAdapterTest, TheTwoHundredthSessionIsTheLast) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    std::vector<NativeSessionRecord> stored;
    // Numbers start at 1000, which leaves 40 unused for the reservation that must exceed the
    // limit.
    for (unsigned n = 0; n < NativeCLIAdapter::maximumSessions; ++n)
        stored.push_back(session(account, 1000 + n));
    // Planting the full store directly also shows that construction accepts exactly
    // maximumSessions records; the limit is inclusive.
    plantSessions(AgentProduct::codex, stored);
    startAdapter(AgentProduct::codex, {account});
    const std::string bytes = sessionsBytes(AgentProduct::codex);

    EXPECT_EQ(refusalOf(adapter->createSession(account, workspace, AgentExecutionSurface::cli, uuid(40))),
              "invalid: Native reservation limit reached");
    // Number 1000 is the record made with n = 0, hence stored[0]. A known reservation has to be
    // looked up before the limit is applied, or a full store would refuse its own sessions.
    EXPECT_EQ(reserve(account, 1000), stored[0].target) << "a repeated reservation still succeeds";
    EXPECT_EQ(sessionsBytes(AgentProduct::codex), bytes);
}

TEST_F(NativeCLIAdapterTest, AFailedWriteOfTheStoreStopsTheAdapterForGood) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    // A root reached through a symbolic link is refused by every write of the store.
    std::filesystem::create_directories(folder / "real-native");
    // The link must exist before the adapter starts. Construction still succeeds, as there is no
    // store to read, and the trouble appears only at the first write.
    std::filesystem::create_directory_symlink(folder / "real-native", folder / "native");
    startAdapter(AgentProduct::codex, {account});

    // Accepts any refusal, because the text of the failed write is not what this test pins down.
    EXPECT_NE(refusalOf(adapter->createSession(account, workspace, AgentExecutionSurface::cli, uuid(40))),
              "");
    // Removes only the link, not the directory behind it. With the cause of the failure gone, the
    // next refusal must come from what the adapter remembers.
    std::filesystem::remove(folder / "native");
    // A new number is used, so the refusal cannot be blamed on the reservation that failed before.
    EXPECT_EQ(refusalOf(adapter->createSession(account, workspace, AgentExecutionSurface::cli, uuid(41))),
              "invalid: Native CLI target is not eligible");
}

TEST_F(NativeCLIAdapterTest, OnlyRealChangesOfThePauseFlagMoveTheGate) {
    plant(RoutingSnapshot{});
    start();
    // Constructed directly and not resumed, so that the adapter's initial state is what the first
    // call meets.
    adapter = std::make_unique<NativeCLIAdapter>(io.get_executor(), AgentProduct::claudeCode, engine,
                                                 root(AgentProduct::claudeCode), NativeCLIAdapter::Checks{},
                                                 adapterFacilities());
    run(io, adapter->setPaused(true));
    // The revision goes 0, 0, 1, 2, 3: pausing a paused adapter leaves it, resuming adds one, and
    // each of the two shutdowns adds one, even though the second finds the adapter already shut
    // down.
    EXPECT_EQ(run(io, adapter->gateRevision()), 0) << "a new adapter is paused already";
    run(io, adapter->setPaused(false));
    EXPECT_EQ(run(io, adapter->gateRevision()), 1);
    run(io, adapter->shutdown());
    run(io, adapter->shutdown());
    EXPECT_EQ(run(io, adapter->gateRevision()), 3) << "every shutdown moves it";
}

// The adapter's blocking reads run off its strand: while one stalls (here the executable is a
// pipe that nobody writes), the adapter answers on two threads.
TEST_F(NativeCLIAdapterTest, TheAdapterAnswersWhileAReadOfItsStalls) {
    AccountContext account = cliAccount(AgentProduct::claudeCode);
    const std::filesystem::path pipe = folder / "stalled-claude";
    // Opening a pipe for reading blocks until some process opens it for writing, which gives a
    // read that stalls for as long as the test wants.
    ASSERT_EQ(::mkfifo(pipe.c_str(), S_IRUSR | S_IWUSR), 0);
    account.executable = pipe.string();
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    // Two threads are needed: the stalled read occupies one, and the other is left to run the
    // adapter's strand.
    asio::thread_pool pool(2);
    NativeCLIAdapter stalling(pool.get_executor(), AgentProduct::claudeCode, engine,
                              root(AgentProduct::claudeCode), {}, adapterFacilities());
    std::future<NativeAgentCapabilities> capabilities =
        testing::launch(pool.get_executor(), stalling.capabilities(account));
    // The read has begun once the pipe has a reader; the writer held open keeps it waiting.
    platform::FileDescriptor writer;
    // A non-blocking open for writing fails while the pipe has no reader, so it is retried until
    // it succeeds. A blocking open could hang the test if the read never began.
    ASSERT_TRUE(eventually([&] {
        std::error_code error;
        writer = platform::FileDescriptor::open(pipe, O_WRONLY | O_NONBLOCK, 0, error);
        return static_cast<bool>(writer);
    }));
    // Stays empty if no answer arrives. The exception is swallowed so that the writer is still
    // closed below; leaving early would keep the read waiting.
    std::optional<std::int64_t> revision;
    try {
        revision = testing::blockOn(pool.get_executor(), stalling.gateRevision());
    } catch (const std::runtime_error&) {
        // Not answered while the read waits.
    }
    // Closing the last writer gives the reader an end of file. This has to happen before the
    // future is awaited and the pool joined, as both wait for that read.
    writer = {};
    EXPECT_EQ(revision, 0);
    EXPECT_FALSE(capabilities.get().delivery.qualified) << "a pipe is no qualified executable";
    // Waits for all work on the pool while `stalling` still exists, since the adapter is destroyed
    // when the test returns.
    pool.join();
}

TEST_F(NativeCLIAdapterTest, CapabilitiesFollowTheAccountTheUsageReaderAndTheQualifiedExecutable) {
    AccountContext unqualified = cliAccount(AgentProduct::codex);
    unqualified.cliTransportFingerprint.reset();
    AccountContext disabled = unqualified;
    disabled.enabled = false;
    const AccountContext qualified = cliAccount(AgentProduct::codex);
    AccountContext changed = qualified;
    // Stands in for a replaced executable by changing the recorded fingerprint and leaving the
    // file alone; the check only sees that the two differ.
    changed.cliTransportFingerprint = std::string(64, '0');

    const AgentCapability defaultDiscovery{false, "Native discovery needs qualification"};
    const AgentCapability discovery{true, "Owned native CLI reservations"};
    const AgentCapability unqualifiedDelivery{false, "Native delivery needs qualification"};
    const AgentCapability unqualifiedCompletion{false, "Native completion needs qualification"};
    const AgentCapability delivery{true, "Owned CLI delivery qualified for this executable"};
    const AgentCapability completion{true, "Native terminal stream and process identity qualified"};
    const AgentCapability withReader{true, "Qualified account reader; fresh evidence required per turn"};
    const AgentCapability withoutReader{false, "Native subscription usage source is unqualified"};
    // Differs from `withoutReader`: a disabled account gets this default even though its case
    // supplies a reader, so being disabled is decided before the reader is considered.
    const AgentCapability defaultUsage{false, "Fresh included-usage source needs qualification"};
    const AgentCapability gui{false, "GUI execution needs qualification"};

    // The expected values are listed as discovery, delivery, usage, completion and GUI. Delivery
    // and completion follow the fingerprint, usage follows the reader.
    const struct {
        const char* name;
        bool reader;
        AccountContext account;
        NativeAgentCapabilities expected;
    } cases[] = {
        {"no fingerprint, with a reader",
         true,
         unqualified,
         {discovery, unqualifiedDelivery, withReader, unqualifiedCompletion, gui}},
        {"no fingerprint, without a reader",
         false,
         unqualified,
         {discovery, unqualifiedDelivery, withoutReader, unqualifiedCompletion, gui}},
        {"disabled",
         true,
         disabled,
         {defaultDiscovery,
          {false, "Managed CLI surface is disabled for this account"},
          defaultUsage,
          unqualifiedCompletion,
          gui}},
        {"the qualified executable", true, qualified, {discovery, delivery, withReader, completion, gui}},
        {"an executable changed since",
         true,
         changed,
         {discovery, unqualifiedDelivery, withReader, unqualifiedCompletion, gui}},
    };
    // No account is planted, so the answers depend on the account handed to capabilities() and not
    // on the routing engine's list.
    plant(RoutingSnapshot{});
    start();
    for (const auto& capabilityCase : cases) {
        // The checks are moved into the adapter, so each case needs its own set and its own
        // adapter.
        NativeCLIAdapter::Checks checks;
        if (capabilityCase.reader)
            checks.usage = usageReader();
        NativeCLIAdapter made(io.get_executor(), AgentProduct::codex, engine, root(AgentProduct::codex),
                              std::move(checks), adapterFacilities());
        EXPECT_EQ(run(io, made.capabilities(capabilityCase.account)), capabilityCase.expected)
            << capabilityCase.name;
    }
}

TEST_F(NativeCLIAdapterTest, UsageNeedsAReaderIncludedBillingAndTheSameAccount) {
    const AccountContext account = cliAccount(AgentProduct::codex);
    plant(RoutingSnapshot{.accounts = {account}});
    start();
    // Each call gets a new adapter with its own environment and reader. The outcome is awaited
    // before `made` goes out of scope, and "" means that the usage was accepted.
    const auto usageOf = [&](AgentProduct product, std::map<std::string, std::string> variables,
                             std::shared_ptr<NativeUsageReader> reader) {
        NativeCLIAdapter made(
            io.get_executor(), product, engine, root(product), {.usage = std::move(reader)},
            testing::borrowedFacilities(adapterClock, idSource, testing::testUser(std::move(variables))));
        return refusalOf(made.refreshUsage(account));
    };
    // Answers with a fresh allowance in which only the account identifier is wrong, so staleness
    // cannot be the reason for the refusal.
    const auto foreign =
        std::make_shared<testing::ScriptedUsage>([this](AccountContext) -> asio::awaitable<WorkAllowance> {
            WorkAllowance allowance = fresh(clock.now());
            allowance.accountID = "acct-2";
            co_return allowance;
        });

    EXPECT_EQ(usageOf(AgentProduct::claudeCode, {}, {}),
              "unavailable: Claude Code included-usage reader needs native qualification");
    EXPECT_EQ(usageOf(AgentProduct::codex, {}, {}),
              "unavailable: Codex included-usage reader needs native qualification");
    // A reader is supplied here, so the billing variable alone causes the refusal.
    EXPECT_EQ(usageOf(AgentProduct::codex, {{"OPENAI_API_KEY", "sk-1"}}, usageReader()),
              "unavailable: Alternate API billing is not eligible");
    EXPECT_EQ(usageOf(AgentProduct::codex, {{"OPENAI_API_KEY", ""}}, usageReader()), "")
        << "an empty variable does not count";
    // A changed base address is enough to count as alternate billing, without any key being set.
    EXPECT_EQ(usageOf(AgentProduct::claudeCode, {{"ANTHROPIC_BASE_URL", "https://proxy"}}, usageReader()),
              "unavailable: Alternate API billing is not eligible");
    EXPECT_EQ(usageOf(AgentProduct::codex, {}, foreign), "unavailable: Native CLI account changed");
}

} // namespace
} // namespace corvane::nativeCLIAdapterTests
