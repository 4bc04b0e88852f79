// The ChatGPT conversation adapter without a port (the state of this system) and with a scripted
// port, over the real routing engine on a temporary journal.
#include "domain/agent/NativeSessionReference.hpp"
#include "domain/core/DataFault.hpp"
#include "engine/continuation/ChatGPTConversationAdapter.hpp"
#include "networking/codex/CodexQueueError.hpp"
#include "tests/engine/continuation/ScriptedChatGPTPort.hpp"
#include "tests/engine/routing/RoutingEngineFixture.hpp"

#include <functional>
#include <gmock/gmock.h>

namespace corvane::testing::chatGPTConversationAdapterTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests compare whole texts. The words "Could not start codex: " belong to the thrown error
// itself, while "unavailable: " and "data: " are put in front by outcome(), so a refusal and a
// delivery error cannot be mistaken for one another.
const std::string dataInvalid = "data: invalid";
const std::string deliveryRefused =
    "Could not start codex: Ordinary ChatGPT native delivery is paused or unqualified";
const std::string changedBeforeSend = "Could not start codex: ChatGPT chat changed before Send";
const std::string creationRefused = "unavailable: Ordinary ChatGPT native creation is unqualified";

// Holds one account and one chat that agree with each other, and builds a router, a port and an
// adapter around them. The members are public because the lambdas in the case tables reach them
// through an AdapterTest reference, which protected access from a test's derived class would not
// allow.
class AdapterTest : public RoutingEngineFixture {
public:
    std::shared_ptr<AccountRoutingEngine> routing;
    // Null until begin(true) makes one. begin(false) hands the adapter whatever is here, which in
    // a fresh fixture is nothing.
    std::shared_ptr<ScriptedChatGPTPort> port;
    std::unique_ptr<ChatGPTConversationAdapter> adapter;
    // begin() copies this account into the router's snapshot and the port's list. A change made
    // after begin() therefore alters just the argument passed to the adapter, which is how cases
    // create a mismatch.
    AccountContext chatAccount = account(1);
    WorkTarget chat;

    AdapterTest() {
        chatAccount.product = AgentProduct::chatGPTChat;
        chatAccount.nativeAccountID = "user-1";
        chatAccount.identityVerifiedAt = clock.now();
        // The thread key encodes the account's id, so the account has to be complete before the
        // key is made.
        chat.thread =
            ConversationRef::fromKey(reference(AgentProduct::chatGPTChat, AgentExecutionSurface::desktop));
        chat.workspace = "/work/app";
        chat.accountContextID = chatAccount.id;
        chat.nativeConversationID = "conversation-1";
        chat.product = AgentProduct::chatGPTChat;
    }

    // The session id is always uuid(40), so two references built here differ in nothing but
    // product and surface, and a case can spoil one part at a time.
    std::string reference(AgentProduct product, AgentExecutionSurface surface) const {
        return NativeSessionReference{product, surface, chatAccount.id, uuid(40)}.key();
    }

    // The routing engine knowing the account, and the adapter with a port when asked, resumed.
    ChatGPTConversationAdapter& begin(bool withPort) {
        // Planting comes first, so that the engine built next over the same journal starts from a
        // snapshot that holds the account.
        plant(RoutingSnapshot{.accounts = {chatAccount}});
        routing = std::make_shared<AccountRoutingEngine>(
            io.get_executor(), RoutingJournal(journalPath, journalOwner), std::nullopt,
            testing::borrowedFacilities(clock, idSource));
        if (withPort) {
            port = std::make_shared<ScriptedChatGPTPort>();
            // The script starts with answers that all agree with chatAccount and chat. A case then
            // has to spoil one value, and the failure it expects can come from that value alone.
            port->accountList = {chatAccount};
            // The reading names "user-1", the account's native id. An allowance with another id,
            // or with none, is rejected as invalid data.
            port->allowance = reading(clock.now(), "user-1");
            port->allowance.subscription = true;
            port->allowance.windows = {WorkAllowanceWindow{"primary", 10, clock.now().advanced(3600), 300}};
            port->chats = {chat};
            port->created = chat;
            // No organization is given because chatAccount has none. The adapter compares the two,
            // and a value on one side alone is a mismatch.
            port->observation = ChatGPTDesktopObservation{.nativeAccountID = "user-1",
                                                          .organizationID = std::nullopt,
                                                          .nativeConversationID = "conversation-1",
                                                          .work = idleWork()};
        }
        adapter = std::make_unique<ChatGPTConversationAdapter>(io.get_executor(), routing, port);
        // Delivery and creation are refused while the adapter is paused, so it is resumed here,
        // before a test uses it.
        run(io, adapter->setPaused(false));
        return *adapter;
    }

    // Built from chat.thread at the time of the call. The workspace equals chat.workspace, which
    // observe() requires, and "t-1" is the latest turn that the delivery tests later change or
    // remove.
    CodexWorkState idleWork() const {
        CodexThreadState thread{.id = chat.thread};
        thread.latestTurn = "t-1";
        return CodexWorkState{
            .thread = thread, .workspace = "/work/app", .phase = CodexWorkState::Phase::idle};
    }

    // "data: invalid" for a DataFault of that kind, "invalid: " or "unavailable: " and the
    // text of a Refusal, what() of any other error, "" when the operation succeeded.
    template <class T>
    std::string outcome(asio::awaitable<T> operation) {
        try {
            // The result is dropped, since a table case asks just whether the operation passed.
            // Tests that care about the value run the operation directly.
            run(io, std::move(operation));
            return "";
        } catch (const DataFault& error) {
            // Handlers are tried in order, so the two error types that get a prefix of their own
            // stand before the general one.
            return error.kind() == DataFault::Kind::invalid ? dataInvalid : "data: other";
        } catch (const Refusal& failure) {
            return std::string(failure.kind() == Refusal::Kind::invalid ? "invalid: " : "unavailable: ") +
                   failure.what();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Reads chat and chatAccount when called, so whatever a case changed beforehand is what gets
    // delivered.
    std::string deliver() { return outcome(adapter->deliver(chat, chatAccount, "Continue.", uuid(50))); }
};

// Lists come back empty without an error, while the other operations fail in different ways:
// usage, observation and creation with a Refusal, delivery with a start error, and target with
// invalid data.
TEST_F(AdapterTest, WithoutAPortItListsNothingAndRefusesEverythingWithItsReason) {
    begin(false);
    EXPECT_THAT(run(io, adapter->accounts()), IsEmpty());
    EXPECT_THAT(run(io, adapter->sessions(chatAccount)), IsEmpty());
    EXPECT_EQ(adapter->product(), AgentProduct::chatGPTChat);

    const NativeAgentCapabilities capabilities = run(io, adapter->capabilities(chatAccount));
    // Pairs each capability with its exact reason, because the reason is what tells an owner why
    // the feature is off. The reason also labels a failed check, as the capability carries no name
    // here.
    const std::pair<AgentCapability, std::string> expected[] = {
        {capabilities.discovery, "Ordinary ChatGPT native account/chat controls are unqualified"},
        {capabilities.delivery, "Native delivery needs qualification"},
        {capabilities.usage, "Fresh included-usage source needs qualification"},
        {capabilities.completion, "Native completion needs qualification"},
        {capabilities.gui, "GUI execution needs qualification"},
    };
    for (const auto& [capability, reason] : expected) {
        EXPECT_FALSE(capability.qualified) << reason;
        EXPECT_EQ(capability.reason, reason);
    }

    const std::string observation = "unavailable: Ordinary ChatGPT observation is unqualified";
    EXPECT_EQ(outcome(adapter->refreshUsage(chatAccount)),
              "unavailable: Ordinary ChatGPT allowance is unqualified; do not substitute Codex usage");
    EXPECT_EQ(outcome(adapter->observe(chat, chatAccount)), observation);
    EXPECT_EQ(outcome(adapter->sourceStopped(chat, chatAccount)), observation);
    // A desktop session is what the adapter does create when it has a qualified port, so this
    // refusal comes from the missing port and not from the surface.
    EXPECT_EQ(
        outcome(adapter->createSession(chatAccount, "/work/app", AgentExecutionSurface::desktop, uuid(40))),
        creationRefused);
    EXPECT_EQ(deliver(), deliveryRefused);
    // With nothing listed, the lookup ends like the one for a thread that a port does not list, as
    // invalid data and not as a refusal.
    EXPECT_EQ(outcome(adapter->target(chat.thread, chatAccount)), dataInvalid);
}

// Each case starts from the agreeing script, lets arrange spoil something, then runs one operation
// and compares the text from outcome(). An empty text means that the answer was accepted.
TEST_F(AdapterTest, EveryAnswerOfThePortIsCheckedAgainstWhatWasAsked) {
    using Arrange = std::function<void(AdapterTest&)>;
    using Operation = std::function<std::string(AdapterTest&)>;
    // The operations take the fixture as a parameter and read the adapter, chat and account when
    // they run. The adapter is replaced for each case and arrange may change the rest, so nothing
    // may be read earlier.
    const Operation accounts = [](AdapterTest& t) { return t.outcome(t.adapter->accounts()); };
    const Operation usage = [](AdapterTest& t) { return t.outcome(t.adapter->refreshUsage(t.chatAccount)); };
    const Operation target = [](AdapterTest& t) {
        return t.outcome(t.adapter->target(t.chat.thread, t.chatAccount));
    };
    const Operation observe = [](AdapterTest& t) {
        return t.outcome(t.adapter->observe(t.chat, t.chatAccount));
    };
    const Operation sessions = [](AdapterTest& t) { return t.outcome(t.adapter->sessions(t.chatAccount)); };
    const auto create = [](AgentExecutionSurface surface) -> Operation {
        // The surface is captured by value because the returned operation outlives the call that
        // made it.
        return [surface](AdapterTest& t) {
            return t.outcome(t.adapter->createSession(t.chatAccount, "/work/app", surface, uuid(40)));
        };
    };
    // The key is the name of the port call that is to fail. The error is a plain runtime_error, so
    // "Port is gone" without a prefix shows that the adapter lets the port's own failure through
    // and does not turn it into a refusal.
    const auto portFails = [](std::string requirement) -> Arrange {
        return [requirement](AdapterTest& t) {
            t.port->failures[requirement] = std::make_exception_ptr(std::runtime_error("Port is gone"));
        };
    };
    // Changes the port's listed copy and leaves the fixture's chat alone, so that what is listed
    // no longer fits what is asked for.
    const auto listed = [](std::function<void(WorkTarget&)> change) -> Arrange {
        return [change](AdapterTest& t) { change(t.port->chats.front()); };
    };
    // Changes what the port will report, while the chat and account passed to the adapter stay as
    // they were.
    const auto observed = [](std::function<void(ChatGPTDesktopObservation&)> change) -> Arrange {
        return [change](AdapterTest& t) { change(t.port->observation); };
    };
    // A null arrange leaves the script untouched, which gives each group of cases its accepted
    // example beside the rejected ones.
    const struct {
        const char* name;
        Arrange arrange;
        Operation operation;
        std::string outcome;
    } cases[] = {
        {"accounts as listed", nullptr, accounts, ""},
        {"an account of another product",
         [](AdapterTest& t) {
             // The list now holds one fitting account and one foreign one. The expected error
             // shows that a single foreign entry fails the whole listing and is not filtered out.
             AccountContext codex = t.account(2);
             t.port->accountList.push_back(codex);
         },
         accounts, dataInvalid},
        {"accounts unreadable", portFails("accounts"), accounts, "Port is gone"},

        {"a fresh allowance, also while paused",
         [](AdapterTest& t) { run(t.io, t.adapter->setPaused(true)); }, usage, ""},
        {"usage unqualified", [](AdapterTest& t) { t.port->qualified.usage.qualified = false; }, usage,
         "unavailable: Ordinary ChatGPT allowance is unqualified; do not substitute Codex usage"},
        {"an allowance of no account", [](AdapterTest& t) { t.port->allowance.accountID.reset(); }, usage,
         dataInvalid},
        {"another account's allowance", [](AdapterTest& t) { t.port->allowance.accountID = "user-2"; }, usage,
         dataInvalid},
        {"usage unreadable", portFails("refreshUsage"), usage, "Port is gone"},

        {"the chat's target", nullptr, target, ""},
        {"only the first target of the thread counts",
         [](AdapterTest& t) {
             // The spoiled copy goes in front of the intact chat and has the same thread. A lookup
             // that went on to the second entry would succeed, so the error proves that the search
             // ends at the first match.
             WorkTarget broken = t.chat;
             broken.nativeConversationID.reset();
             t.port->chats.insert(t.port->chats.begin(), broken);
         },
         target, dataInvalid},
        {"a thread the port does not list",
         listed([](WorkTarget& c) { c.thread = ConversationRef::fromStoredText("agent:other"); }), target,
         dataInvalid},
        {"a listed thread that is no native session reference",
         [](AdapterTest& t) {
             // The thread changes in both the request and the listing, so the lookup still finds
             // it. What fails is reading the key as a native session reference.
             t.chat.thread = ConversationRef::fromKey("019a0000-0000-7000-8000-00000000000a");
             t.port->chats.front().thread = t.chat.thread;
         },
         target, dataInvalid},
        {"a reference of another product",
         [](AdapterTest& t) {
             // Request and listing agree again, so the product inside the reference is the single
             // thing left to object to.
             t.chat.thread =
                 ConversationRef::fromKey(t.reference(AgentProduct::codex, AgentExecutionSurface::desktop));
             t.port->chats.front().thread = t.chat.thread;
         },
         target, dataInvalid},
        {"a command-line reference",
         [](AdapterTest& t) {
             // Here the product is right and the surface is wrong: a ChatGPT chat is accepted as a
             // target on the desktop surface, not on the command line.
             t.chat.thread =
                 ConversationRef::fromKey(t.reference(AgentProduct::chatGPTChat, AgentExecutionSurface::cli));
             t.port->chats.front().thread = t.chat.thread;
         },
         target, dataInvalid},
        {"a target of no account", listed([](WorkTarget& c) { c.accountContextID.reset(); }), target,
         dataInvalid},
        {"a target of another account", listed([](WorkTarget& c) { c.accountContextID = uuid(2); }), target,
         dataInvalid},
        {"a target without its conversation", listed([](WorkTarget& c) { c.nativeConversationID.reset(); }),
         target, dataInvalid},
        {"chats unreadable", portFails("observations"), target, "Port is gone"},

        {"the chat's state", nullptr, observe, ""},
        {"another ChatGPT account", observed([](auto& o) { o.nativeAccountID = "user-2"; }), observe,
         dataInvalid},
        {"an organization the account lacks", observed([](auto& o) { o.organizationID = "org-1"; }), observe,
         dataInvalid},
        {"no organization for an account of one",
         [](AdapterTest& t) { t.chatAccount.organizationID = "org-1"; }, observe, dataInvalid},
        {"the account's organization",
         [](AdapterTest& t) {
             // The organization is set on both sides and passes. The two cases before set it on
             // one side each and fail, so equality is required in both directions.
             t.chatAccount.organizationID = "org-1";
             t.port->observation.organizationID = "org-1";
         },
         observe, ""},
        {"another conversation", observed([](auto& o) { o.nativeConversationID = "conversation-2"; }),
         observe, dataInvalid},
        {"a target without its conversation", [](AdapterTest& t) { t.chat.nativeConversationID.reset(); },
         observe, dataInvalid},
        {"another thread", observed([](auto& o) {
             // The conversation id still matches here. The thread is compared separately, so a
             // fitting conversation does not excuse a foreign thread.
             o.work.thread.id = ConversationRef::fromKey("019a0000-0000-7000-8000-0000000000ff");
         }),
         observe, dataInvalid},
        {"a state without a workspace", observed([](auto& o) { o.work.workspace.reset(); }), observe,
         dataInvalid},
        {"another workspace", observed([](auto& o) { o.work.workspace = "/work/other"; }), observe,
         dataInvalid},
        {"state unreadable", portFails("observe"), observe, "Port is gone"},

        {"every chat's state", nullptr, sessions, ""},
        {"one foreign state fails them all", observed([](auto& o) { o.nativeAccountID = "user-2"; }),
         sessions, dataInvalid},

        {"a desktop chat", nullptr, create(AgentExecutionSurface::desktop), ""},
        {"a command-line session", nullptr, create(AgentExecutionSurface::cli), creationRefused},
        {"creation while paused", [](AdapterTest& t) { run(t.io, t.adapter->setPaused(true)); },
         create(AgentExecutionSurface::desktop), creationRefused},
        {"creation without qualified delivery",
         [](AdapterTest& t) { t.port->qualified.delivery.qualified = false; },
         create(AgentExecutionSurface::desktop), creationRefused},
        {"creation failing", portFails("createSession"), create(AgentExecutionSurface::desktop),
         "Port is gone"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        // A new router, port and adapter for each case keep a pause or a scripted failure from
        // reaching the next one. It has to run before arrange, which works on the new port.
        begin(true);
        if (each.arrange)
            each.arrange(*this);
        EXPECT_EQ(each.operation(*this), each.outcome);
        // begin() does not restore the fixture's own values, so those that cases change are put
        // back here. Otherwise the command-line thread set by one case would be copied into the
        // next port and fail the target cases after it. The check above is not fatal, so this runs
        // after a mismatch too.
        chat.thread =
            ConversationRef::fromKey(reference(AgentProduct::chatGPTChat, AgentExecutionSurface::desktop));
        chat.nativeConversationID = "conversation-1";
        chatAccount.organizationID.reset();
    }
}

TEST_F(AdapterTest, ACreatedChatAndTheListedStatesComeAsThePortGaveThem) {
    begin(true);
    EXPECT_EQ(
        run(io, adapter->createSession(chatAccount, "/work/app", AgentExecutionSurface::desktop, uuid(40))),
        chat);
    EXPECT_EQ(run(io, adapter->target(chat.thread, chatAccount)), chat);
    EXPECT_THAT(run(io, adapter->sessions(chatAccount)), ElementsAre(idleWork()));
    // An empty list is a valid answer for sessions(), although looking up a target in it would be
    // an error.
    port->chats.clear();
    EXPECT_THAT(run(io, adapter->sessions(chatAccount)), IsEmpty());
}

// The first observation is the state to compare with and the second, the last call before the
// send, shows whether it still holds. Usage is refreshed between them, so a change during that
// wait is noticed too.
TEST_F(AdapterTest, ADeliveryGoesToAnIdleUnchangedChatInTheOrderOfItsChecks) {
    begin(true);
    EXPECT_EQ(deliver(), "");
    EXPECT_THAT(port->calls,
                ElementsAre("capabilities", "observe", "capabilities", "refreshUsage", "observe", "send"));
    EXPECT_THAT(port->sent, ElementsAre("Continue."));

    // The phase is the same at both observations, so nothing has changed between them and the chat
    // counts as ready. The second entry in sent comes from this delivery.
    port->observation.work.phase = CodexWorkState::Phase::completed;
    EXPECT_EQ(deliver(), "") << "a completed chat is idle enough";
    EXPECT_EQ(port->sent.size(), 2U);
}

// Whatever the reason for the refusal, nothing may have reached the chat, so the loop checks both
// the error text and that sent is empty.
TEST_F(AdapterTest, ADeliveryIsRefusedWhenTheChatOrTheAdapterIsNotReady) {
    const struct {
        const char* name;
        std::function<void(AdapterTest&)> arrange;
        std::string outcome;
    } cases[] = {
        {"a running chat",
         [](AdapterTest& t) { t.port->observation.work.phase = CodexWorkState::Phase::running; },
         "Could not start codex: ChatGPT source is not known idle"},
        {"paused", [](AdapterTest& t) { run(t.io, t.adapter->setPaused(true)); }, deliveryRefused},
        {"shut down and resumed",
         [](AdapterTest& t) {
             // Resuming after a shutdown does not bring delivery back: a shutdown is final, unlike
             // a pause.
             run(t.io, t.adapter->shutdown());
             run(t.io, t.adapter->setPaused(false));
         },
         deliveryRefused},
        {"delivery unqualified", [](AdapterTest& t) { t.port->qualified.delivery.qualified = false; },
         deliveryRefused},
        {"usage unqualified", [](AdapterTest& t) { t.port->qualified.usage.qualified = false; },
         "unavailable: Ordinary ChatGPT allowance is unqualified; do not substitute Codex usage"},
        {"an account the router does not admit", [](AdapterTest& t) { t.chatAccount.id = uuid(9); },
         "unavailable: Account identity is unresolved or disabled"},
        {"a new latest turn between the observations",
         [](AdapterTest& t) {
             // The callback receives the number of the observation. Acting at 2 leaves the first
             // one with "t-1" and gives the check before the send "t-2".
             t.port->onObserve = [&t](int n) {
                 if (n == 2)
                     t.port->observation.work.thread.latestTurn = "t-2";
             };
         },
         changedBeforeSend},
        {"a latest turn appearing between the observations",
         [](AdapterTest& t) {
             // A missing latest turn is compared like any other value. Going from none to "t-1"
             // means that somebody used the chat, so the send is called off.
             t.port->observation.work.thread.latestTurn.reset();
             t.port->onObserve = [&t](int n) {
                 if (n == 2)
                     t.port->observation.work.thread.latestTurn = "t-1";
             };
         },
         changedBeforeSend},
        {"another phase between the observations",
         [](AdapterTest& t) {
             // Idle and completed would each allow a delivery by themselves. It is the difference
             // between the two observations that stops this one.
             t.port->onObserve = [&t](int n) {
                 if (n == 2)
                     t.port->observation.work.phase = CodexWorkState::Phase::completed;
             };
         },
         changedBeforeSend},
        {"sending fails",
         [](AdapterTest& t) {
             t.port->failures["send"] = std::make_exception_ptr(std::runtime_error("Send button is gone"));
         },
         "Send button is gone"},
    };
    // One case changes the account's id. Without putting the account back before begin(), the next
    // router would be planted with that id. The chat needs no such copy, as no case here alters
    // it.
    const AccountContext original = chatAccount;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        chatAccount = original;
        begin(true);
        each.arrange(*this);
        EXPECT_EQ(deliver(), each.outcome);
        EXPECT_THAT(port->sent, IsEmpty());
    }
}

// Covers the gap between admitting a delivery and sending it. The delivery is stopped at its
// second observation, the adapter is paused or shut down meanwhile, and the send must then not
// happen.
TEST_F(AdapterTest, APauseThatArrivesWhileADeliveryWaitsStopsItBeforeTheSend) {
    for (const bool shuttingDown : {false, true}) {
        SCOPED_TRACE(shuttingDown ? "shutdown" : "pause");
        begin(true);
        // Arming the hold during the first observation makes the second one wait. Armed before the
        // delivery began, it would catch the first one instead.
        port->onObserve = [this](int n) {
            if (n == 1)
                port->holdNextObservation();
        };
        // Spawned and not run to its end, because the held observation would keep the delivery
        // from finishing. drain() takes it as far as it can go.
        const auto delivering = spawn(io, adapter->deliver(chat, chatAccount, "Continue.", uuid(50)));
        drain(io);
        // The delivery has been admitted and now waits on its second observation.
        ASSERT_TRUE(port->observationWaiting());
        EXPECT_THAT(port->calls,
                    ElementsAre("capabilities", "observe", "capabilities", "refreshUsage", "observe"));
        // This must finish while the delivery is still held, so neither pausing nor shutting down
        // may wait for a delivery under way.
        run(io, shuttingDown ? adapter->shutdown() : adapter->setPaused(true));
        port->releaseObservation();
        drain(io);
        ASSERT_TRUE(delivering->done);
        ASSERT_TRUE(delivering->error);
        // An error of another type is not caught here and fails the test. The expected text is the
        // one for a changed chat, not the one for a paused adapter, because the delivery had
        // already passed its first checks.
        try {
            std::rethrow_exception(delivering->error);
        } catch (const CodexQueueError& error) {
            EXPECT_EQ(std::string(error.what()), changedBeforeSend);
        }
        EXPECT_THAT(port->sent, IsEmpty());
    }
}

} // namespace
} // namespace corvane::testing::chatGPTConversationAdapterTests
