#pragma once

#include "domain/hook/HookContext.hpp"
#include "domain/hook/HookDecision.hpp"
#include "domain/hook/HookRequest.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

// What one run of the hook tool takes from and gives to its own process: the socket it talks
// to, its standard input and output, its environment and its time limit.
namespace corvane::hook {

// How long the hook waits for Corvane to acknowledge a request, in seconds.
inline constexpr double acknowledgementTimeout = 1.5;

// What is said on standard error of a request that Corvane left to the user because its countdown
// would not have ended within the request's deadline.
inline constexpr std::string_view tooLittleTimeLine =
    "Corvane did not decide: its countdown would not end within the request's deadline.";

// Where the current user's Corvane is reached: the hook socket of the support folder, and the
// instance lock it holds while it runs. Empty paths, which no server answers and nobody locks,
// when the support folder cannot be found.
struct CorvaneLocation {
    std::filesystem::path hookSocket;
    std::filesystem::path instanceLock;
};
CorvaneLocation corvaneLocation();

// How long after its start a Corvane that holds its instance lock counts as starting: its hook
// socket comes within a second or two of the lock, and a Corvane that runs without serving it
// (every hook source turned off) must not hold up each prompt until its deadline.
inline constexpr double startingGrace = 30;

// Whether a Corvane is starting: a process holds the instance lock and began less than
// startingGrace seconds ago.
bool corvaneStarting(const std::filesystem::path& instanceLock);

// Sends the request to Corvane and gives its decision, or nothing on any failure. A Corvane that
// is starting is waited for, within the request's deadline, until it serves its socket. Where the
// agent would then ask the user with no word from Corvane, one line on standard error says why:
// when the wait for a starting Corvane ends with no socket served, and when a Corvane did not take
// the connection, read the request, acknowledge it or decide it in time (a stopped process does
// that: the line says so). So does a decision of tooLittleTime (tooLittleTimeLine). With no
// Corvane running the request ends at once, silently.
std::optional<HookDecision> askCorvane(const HookRequest& request, const CorvaneLocation& corvane);

// All of the input, read in chunks of at most 64 KiB until its end, until a read fails (what
// arrived so far then), or until `until` passes with the input still open. Once it holds more
// than 1 MiB, the rest is read on with every JSON text in it cut to its first cutTextBytes bytes,
// and its whole size is kept beside; once even that cut form is over 1 MiB, the rest is only
// counted. Reading to the end lets the agent finish writing whatever the size.
struct CutInput {
    static constexpr std::size_t cutTextBytes = HookRequest::keptTextBytes;
    // The input, or its cut form when it was over 1 MiB; only the beginning of that cut form,
    // what was kept until it was over 1 MiB, when `beginningOnly`.
    std::string bytes;
    std::optional<std::size_t> wholeBytes; // only when the input was over 1 MiB
    bool beginningOnly = false;
    // Whether the input ended, or a read failed, before `until`.
    bool ended = true;
    friend bool operator==(const CutInput&, const CutInput&) = default;
};
CutInput readStandardInputCuttingTexts(std::chrono::steady_clock::time_point until, int input = STDIN_FILENO);

// The time one run of the hook has, counted from the making of this object, its start: the
// request's deadline, `requestSeconds` for Corvane's decision, and `runSeconds` in all, when
// endRunAfter() ends the run.
class RunTime {
public:
    RunTime(double requestSeconds, unsigned runSeconds);

    // When the run stops waiting for the end of its input: at the request's deadline, or half a
    // second before the run's end where that comes first, so that the request that records why
    // still reaches Corvane.
    std::chrono::steady_clock::time_point inputUntil() const;
    // The seconds left now of the request's deadline, and of the run; 0 or less once it has passed.
    double requestLeft() const;
    double runLeft() const;

private:
    double secondsSinceStart() const;

    std::chrono::steady_clock::time_point start_;
    double requestSeconds_;
    unsigned runSeconds_;
};

// Writes the text and a line feed to standard output at once: the run's answer.
void writeLine(std::string_view text);

// Writes the sentence and a line feed to standard error: why the run ends without Corvane's word.
void tellWhy(std::string_view sentence);

// The context of the agent that started this run: this process's environment and the parent
// process's controlling terminal.
HookContext processContext();

// Ends the run after the given number of seconds, however far it got: status 0 and no output, as
// after any other failure of the hook.
void endRunSilentlyAfter(unsigned seconds);

// The same, except that the end first writes `fallback` and a line feed to standard output, unless
// writeLine() has begun the run's own answer by then. `fallback` must stay valid for the rest of
// the run: pass a literal.
void endRunAfter(unsigned seconds, std::string_view fallback);

} // namespace corvane::hook
