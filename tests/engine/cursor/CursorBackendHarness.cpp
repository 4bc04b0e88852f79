#include "tests/engine/cursor/CursorBackendHarness.hpp"

#include "domain/core/Refusal.hpp"
#include "platform/RandomIdSource.hpp"
#include "platform/files/CanonicalPath.hpp"
#include "storage/cursor/CursorProcessLookup.hpp"
#include "tests/storage/cursor/CursorHome.hpp"
#include "tests/support/BorrowedFacilities.hpp"
#include "tests/support/ChildProgram.hpp"
#include "tests/support/ManualClock.hpp"

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace corvane::testing {

// The initialisers build on `home`, so it has to stay declared ahead of the paths made from it.
// The account's id repeats its team and its email digest, so a change to either has to be made in
// the id as well. The clock starts at a fixed time, which lets tests compare times exactly.
CursorBackendHarness::CursorBackendHarness()
    : workspace(home / "workspace")
    , installation{.home = home.path(), .app = home / "Cursor.app", .userData = home / ".config/Cursor/User"}
    , root(home / ".local/share/Corvane/cursor")
    , clock(std::make_shared<testing::ManualClock>(Date::fromUnixSeconds(1800000000)))
    , account{.id = "team:7:user:" + CursorAccount::digest(email),
              .emailDigest = CursorAccount::digest(email),
              .teamID = "7",
              .tier = "enterprise",
              .cliVersion = "2026.01.09",
              .desktopVersion = "1.7.0",
              .model = "auto"} {
    std::filesystem::create_directories(workspace);
    std::filesystem::create_directories(home / ".cursor");
    std::filesystem::create_directories(home / ".local/bin");
    // Only the folder is made here; the registry file appears with the first save.
    std::filesystem::create_directories(root);
}

// Builds a new registry object at each call, so nothing is remembered between calls. It takes the
// data root from `installation` as it is at that moment.
CursorRegistry CursorBackendHarness::registry() const {
    return CursorRegistry(root / "registry.json", ::getuid(), installation.dataRoot().string());
}

// Loads the whole state, changes it and saves it again, so whatever the callback leaves alone is
// kept.
void CursorBackendHarness::store(const std::function<void(CursorRegistryState&)>& change) const {
    CursorRegistryState state = stored();
    change(state);
    registry().save(state);
}

void CursorBackendHarness::openSignedInDesktop(CursorHome& cursor) {
    // Comes first because the targets, the hooks and the registry's data root below are all
    // derived from it. For the same reason this belongs before `start`, which hands the
    // installation to the backend.
    installation = cursor.installation();
    // The team has to agree with the account's team 7 and the email with its digest, or the app
    // would be signed in to some other account than the bound one.
    cursor.signIn(std::string(email), 7, "7");
    cursor.workspace("ws1", "file://" + workspace.string());
    cursor.composer(localConversation(std::string(conversation), "ws1"));
    authorize();
    storeObservation(desktopHook("beforeSubmitPrompt"), desktopTarget(), CodexWorkState::Phase::running);
}

void CursorBackendHarness::authorize() const {
    // Copies the id as it is now. A test that changes the account's id afterwards has a signed-in
    // account that differs from the bound one.
    store([&](CursorRegistryState& state) { state.authorizedAccountID = account.id; });
}

asio::awaitable<CursorAccount> CursorBackendHarness::CLITool::account() {
    // Counted before any wait, so a reading that is still held already shows in the count.
    ++harness_.accountReads;
    if (harness_.whileReadingAccount) {
        // The copy keeps the callable alive while its coroutine is suspended, even if the test
        // clears or replaces the field in the meantime.
        const std::function<asio::awaitable<void>()> hold = harness_.whileReadingAccount;
        co_await hold();
    }
    // Checked after the wait, so a test can still decide the outcome while the reading is held.
    if (harness_.accountFailure)
        throw Refusal::unavailable(*harness_.accountFailure);
    co_return harness_.account;
}

asio::awaitable<std::string> CursorBackendHarness::CLITool::createChat(CursorAccount, std::string) {
    throw Refusal::unavailable("This test's agent tool creates no chat");
    // Never reached, but it makes the function a coroutine, so the refusal is thrown when the
    // result is awaited and not at the call.
    co_return std::string();
}

asio::awaitable<std::vector<CodexWorkState>> CursorBackendHarness::ChatStore::sessions(CursorAccount) {
    co_return harness_.sessions;
}

asio::awaitable<std::optional<std::string>> CursorBackendHarness::ChatStore::selectedDesktopConversation() {
    co_return harness_.selectedConversation;
}

// Answers from the installation's files and not from `sessions`, so a desktop chat put only in
// that list is missing here.
std::set<std::string> CursorBackendHarness::ChatStore::desktopConversationIDs() const {
    return harness_.installation.desktopConversationIDs();
}

asio::awaitable<AgentCapability> CursorBackendHarness::DesktopApp::preflight(AgentTargetIdentity) {
    // The target is ignored: one probe answers for every chat, as it stands when the preflight
    // runs.
    co_return harness_.probe;
}

asio::awaitable<void> CursorBackendHarness::DesktopApp::deliver(AgentTargetIdentity, std::string,
                                                                std::optional<Date>) {
    // Uses the text that `CursorDesktopApp` itself defines, so tests meet the same wording.
    throw Refusal::unavailable(std::string(CursorDesktopApp::unavailable));
    co_return;
}

namespace {

// The desktop app of an approval check: a delivery lands in `delivered`.
class DeliveringDesktopApp final : public CursorBackendHarness::DesktopApp {
public:
    using DesktopApp::DesktopApp;
    // Keeps the text alone, in order of delivery; the target and the deadline are dropped and
    // cannot be checked afterwards.
    asio::awaitable<void> deliver(AgentTargetIdentity, std::string text, std::optional<Date>) override {
        harness_.delivered.push_back(std::move(text));
        co_return;
    }
};

} // namespace

asio::awaitable<AgentTargetIdentity> CursorBackendHarness::DesktopApp::createChat(CursorDesktopPreparation) {
    throw Refusal::unavailable("This test's desktop app creates no chat");
    co_return AgentTargetIdentity{};
}

asio::awaitable<WorkAllowance> CursorBackendHarness::EligibleAllowance::read(CursorAccount signedIn,
                                                                             AgentTargetIdentity) {
    // Copied for the same reason as in the account reading: the callable must outlive its own
    // suspension.
    const std::function<asio::awaitable<void>()> hold = harness_.whileReadingUsage;
    if (hold)
        co_await hold();
    WorkAllowance reading;
    // The clock is read after the wait, so a test that moves it during the hold still gets a
    // reading dated at its end.
    reading.observedAt = harness_.clock->now();
    // Taken from the account the backend asked about and not from the harness, so the reading
    // belongs to the asker even if the harness's account has changed since.
    reading.accountID = signedIn.id;
    reading.includedModelEligible = true;
    reading.source = "Cursor included usage";
    reading.subscription = true;
    reading.windows = {WorkAllowanceWindow{"primary", 10, harness_.clock->now().advanced(3600), 300}};
    co_return reading;
}

// Leaves the allowance reader unset. The objects are new at each call but share the harness's
// answers.
CursorBackendConnections CursorBackendHarness::readers() {
    return CursorBackendConnections{.desktop = std::make_shared<DesktopApp>(*this),
                                    .cli = std::make_shared<CLITool>(*this),
                                    .chats = std::make_shared<ChatStore>(*this)};
}

CursorBackendConnections CursorBackendHarness::eligibleDesktop() {
    // The agent tool and the chat stores stay empty here, and `start` supplies them.
    return CursorBackendConnections{.desktop = std::make_shared<DeliveringDesktopApp>(*this),
                                    .allowances = std::make_shared<EligibleAllowance>(*this)};
}

void CursorBackendHarness::selectDesktopChat() {
    // Stores the id in the text form of `Uuid` and inside double quotes, not as the bare constant.
    // The parse result is used unchecked because `conversation` is a well-formed constant.
    selectedConversation = "\"" + Uuid::parse(conversation)->text() + "\"";
}

// Hands out the harness's own clock and id source, so a backend started later in the same test
// goes on with the same time and the same run of ids.
EngineFacilities CursorBackendHarness::facilities() const {
    return EngineFacilities{.clock = clock, .ids = idSource, .user = testUser()};
}

CursorExecutionBackend& CursorBackendHarness::start(CursorBackendConnections connections,
                                                    std::optional<asio::any_io_executor> executor) {
    CursorBackendConnections own = readers();
    // A connection the test passed is left alone; only the empty ones are filled. An allowance
    // reader is not among them, so a test that needs one has to pass it.
    if (!connections.cli)
        connections.cli = std::move(own.cli);
    if (!connections.chats)
        connections.chats = std::move(own.chats);
    if (!connections.desktop)
        connections.desktop = std::move(own.desktop);
    // The new backend is built before the assignment lets go of an earlier one, so on a restart
    // both exist for a moment over the same root. References returned by an earlier `start` must
    // not be used afterwards.
    backend = std::make_unique<CursorExecutionBackend>(executor.value_or(io.get_executor()), installation,
                                                       root, std::move(connections), facilities());
    return *backend;
}

AgentTargetIdentity CursorBackendHarness::cliTarget(std::string_view chat) const {
    // The surface and the executable are what set this apart from `desktopTarget`; the account,
    // chat, user, workspace and data root are the same.
    return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::cli, account.id, chat,
                                     ::getuid(), workspace.string(), installation.dataRoot().string(),
                                     installation.cli().string(), platform::canonicalPath);
}

HookRequest CursorBackendHarness::hook(std::string event, std::optional<std::string> generation,
                                       std::string_view chat) const {
    CursorHookEvent cursorEvent(std::move(event), std::string(chat), std::move(generation));
    cursorEvent.userEmail = std::string(email);
    cursorEvent.workspaceRoots = std::vector<std::string>{workspace.string()};
    HookContext context;
    context.entrypoint = "cursor-cli";
    context.agentProcessID = ::getpid();
    // The pid and the birth have to describe one process, and this one is certain to be running,
    // so the lookup is used unchecked.
    context.agentProcessBirth = lookupCursorProcess(::getpid())->key();
    context.agentExecutable = installation.cli().string();
    return HookRequest(platform::randomUuid(), Agent::cursor, HookPayload{}, std::move(context), 8,
                       std::move(cursorEvent));
}

AgentTargetIdentity CursorBackendHarness::desktopTarget(std::string_view chat) const {
    return AgentTargetIdentity::make(AgentProvider::cursor, AgentExecutionSurface::desktop, account.id, chat,
                                     ::getuid(), workspace.string(), installation.dataRoot().string(),
                                     installation.app.string(), platform::canonicalPath);
}

CodexWorkState CursorBackendHarness::readChat(std::string_view chat, std::optional<std::string> name,
                                              AgentExecutionSurface surface) const {
    // The thread's id, its identity and both workspaces come from this one value, so they cannot
    // disagree. The workspace is read back from the identity because that was made with
    // `canonicalPath` and may be spelled differently from the harness's path.
    const AgentTargetIdentity identity =
        surface == AgentExecutionSurface::cli ? cliTarget(chat) : desktopTarget(chat);
    CodexWorkState state;
    state.thread = CodexThreadState{.id = ConversationRef(identity.cursorTarget())};
    state.thread.identity = identity;
    state.thread.name = std::move(name);
    state.thread.workspace = identity.workspace;
    state.workspace = identity.workspace;
    state.phase = CodexWorkState::Phase::idle;
    return state;
}

HookRequest CursorBackendHarness::desktopHook(std::string event, std::optional<std::string> generation,
                                              std::string_view chat) const {
    // Starts from the command-line hook and replaces only what marks the surface, so the process,
    // the email and the workspace stay the same.
    HookRequest request = hook(std::move(event), std::move(generation), chat);
    request.context.entrypoint = "cursor-desktop";
    // The executable lies inside the app, whereas `desktopTarget` names the app itself.
    request.context.agentExecutable = (installation.app / "cursor").string();
    request.cursorEvent->cursorVersion = account.desktopVersion;
    return request;
}

void CursorBackendHarness::storeObservation(const HookRequest& request, const AgentTargetIdentity& target,
                                            CodexWorkState::Phase phase,
                                            std::vector<CodexObservedMessage> messages) const {
    CursorSessionObservation session;
    session.state.thread = CodexThreadState{.id = ConversationRef(target.cursorTarget())};
    session.state.thread.identity = target;
    session.state.thread.workspace = target.workspace;
    // Needs a request with a Cursor event, as `hook` and `desktopHook` make. A request without a
    // generation leaves the chat without a latest turn.
    session.state.thread.latestTurn = request.cursorEvent->generationID;
    session.state.thread.messages = std::move(messages);
    session.state.workspace = target.workspace;
    session.state.phase = phase;
    session.context = request.context;
    session.observedAt = clock->now();
    // Appends without looking for an earlier observation, so two calls for one chat leave two
    // entries. The session can be moved because `store` runs the callback once.
    store([&](CursorRegistryState& state) { state.sessions.push_back(std::move(session)); });
}

bool CursorBackendHarness::record(const HookRequest& request) {
    // The peer's pid is the one that `hook` puts in the context, so the sender and the agent named
    // by the hook are the same process.
    return run(backend->record(request, HookPeer{::getpid()}));
}

std::filesystem::path CursorBackendHarness::runFolder(const Uuid& runID) const {
    return root / "runs" / runID.lowercaseText();
}

void CursorBackendHarness::writeRun(const CursorManagedRun& run, const std::vector<std::string>& stream) {
    const std::filesystem::path folder = runFolder(run.runID);
    std::filesystem::create_directories(folder);
    // Opening the file this way empties it, so writing a run again replaces its stream.
    std::ofstream output(folder / "stdout.jsonl");
    for (const std::string& line : stream)
        output << line << '\n';
    // Closed here so that the lines are flushed before the run's record is written.
    output.close();
    // Replaces the mode outright, leaving read and write for the owner alone whatever the umask
    // was.
    std::filesystem::permissions(folder / "stdout.jsonl",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Written last, so whoever finds the record also finds its output in place.
    CursorManagedRuns(root / "runs", *clock).write(run);
}

CursorProcessIdentity endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    // Looked up before the wait: until the child is reaped its pid cannot be given to another
    // process, so the answer can only be about the child. If the lookup finds nothing, a made-up
    // identity with the child's pid is used.
    const CursorProcessIdentity identity =
        lookupCursorProcess(child).value_or(CursorProcessIdentity{child, 1, 0});
    // The wait reaps the child, and only then does the pid stop naming it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return identity;
}

} // namespace corvane::testing
