// The continuation engine confirms a send by looking for receipts among a conversation's
// messages, comparing texts as Unicode (canonically equivalent forms are equal). This measures
// the receipt search over a conversation of 10,000 user messages, composed (NFC) and decomposed
// (NFD) texts mixed, whose intent was recorded before the last ten of them, beside a baseline
// that scans the same messages comparing their bytes with the delivered text: the search should
// take at most twice the baseline's time. The engine prepares the intent's receipt matcher once
// and keeps it while it reads the conversation again on each cycle, so the search is measured
// with a prepared matcher; the preparation and the unprepared search are measured beside it.

#include "domain/agent/ConversationRef.hpp"
#include "domain/core/Uuid.hpp"
#include "domain/work/CodexDelivery.hpp"
#include "platform/RandomIdSource.hpp"

#include <benchmark/benchmark.h>
#include <string>

namespace corvane {
namespace {

constexpr int messageCount = 10000;
constexpr int afterIntent = 10;
const Date submittedAt = Date::fromUnixSeconds(1757080800);
const std::string delivered = "Continue with the café menu.";

std::string turnID(int n) {
    return "0199a1b3-0000-7000-8000-" + std::string(12 - std::to_string(n).size(), '0') + std::to_string(n);
}

// Every other text is decomposed; one in a hundred is the delivered text in either form.
std::string text(int n) {
    const bool decomposed = n % 2 == 1;
    const std::string cafe = decomposed ? "cafe\u0301" : "caf\u00e9";
    if (n % 100 == 0)
        return "Continue with the " + cafe + " menu.";
    return "Step " + std::to_string(n) + ": update the " + cafe + " page";
}

struct Sample {
    CodexThreadState conversation{.id = ConversationRef::fromKey("0199a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b")};
    ContinuationAction intent;

    Sample() {
        for (int n = 0; n < messageCount - afterIntent; ++n) {
            conversation.messages.push_back(
                CodexObservedMessage{turnID(n), text(n), submittedAt.advanced(n - messageCount)});
        }
        conversation.latestTurn = conversation.messages.back().turn;
        ContinuationAction planned{.id = platform::randomUuid(),
                                   .thread = conversation.id,
                                   .name = std::nullopt,
                                   .message = delivered,
                                   .failureID = std::nullopt,
                                   .due = submittedAt,
                                   .date = submittedAt,
                                   .state = ContinuationState::pending,
                                   .reason = "Scheduled"};
        intent = CodexDelivery::intent(planned, conversation, submittedAt, platform::randomUuid());
        for (int n = messageCount - afterIntent; n < messageCount; ++n) {
            conversation.messages.push_back(
                CodexObservedMessage{turnID(n), n == messageCount - 5 ? delivered : text(n),
                                     submittedAt.advanced(n - messageCount + afterIntent)});
        }
        conversation.latestTurn = conversation.messages.back().turn;
    }
};

const Sample& sample() {
    static const Sample made;
    return made;
}

void receiptSearch(benchmark::State& state) {
    const Sample& made = sample();
    const ReceiptMatcher matcher(made.intent);
    for (auto _ : state) {
        auto found = CodexDelivery::receipts(matcher, made.conversation);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(receiptSearch);

void receiptMatcherPreparation(benchmark::State& state) {
    const Sample& made = sample();
    for (auto _ : state) {
        ReceiptMatcher matcher(made.intent);
        benchmark::DoNotOptimize(matcher);
    }
}
BENCHMARK(receiptMatcherPreparation);

void unpreparedReceiptSearch(benchmark::State& state) {
    const Sample& made = sample();
    for (auto _ : state) {
        auto found = CodexDelivery::receipts(made.intent, made.conversation);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(unpreparedReceiptSearch);

void byteEqualityScan(benchmark::State& state) {
    const Sample& made = sample();
    for (auto _ : state) {
        std::vector<CodexObservedMessage> found;
        for (const CodexObservedMessage& message : made.conversation.messages) {
            if (message.text == made.intent.message)
                found.push_back(message);
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(byteEqualityScan);

} // namespace
} // namespace corvane
