/*
 * Holds the fixed refusal texts as compile-time views over string literals, so they stay valid for
 * the whole run and need no setup. Code that refuses copies the matching text into a Refusal: the
 * bounds check does so for numbers out of range, and the standard input reader for oversized
 * input. In the usage lines angle brackets mark a value to fill in, square brackets an optional
 * part, and a bare bar a choice between literal words.
 */
#pragma once

#include <string_view>

namespace corvane {

// The sentences of the headless client's refusals: the usage of each command word that takes
// arguments, and the refusals that need no socket. Scripts and agents read these texts, so they
// are part of the client's interface; the control handler refuses out-of-range numbers with the
// same texts.
struct HeadlessUsage {
    // Despite its general name, this text names one command word, so it doesn't suit other
    // commands that take a chat key.
    static constexpr std::string_view cursorChatKey =
        "Usage: --cursor-inspect-desktop-creation <Cursor chat key>";
    static constexpr std::string_view cursorCreateDesktop =
        "Usage: --cursor-create-desktop <stopped Cursor chat key> <reservation UUID>";
    // The two literals join into one line; without the space that ends the first, the text would
    // read `<reviewevidence>`.
    static constexpr std::string_view cursorReviewCreationNotPressed =
        "Usage: --cursor-review-creation-not-pressed <reservation UUID> --confirmed-no-press <review "
        "evidence>";
    // Also the refusal for an amount outside WorkerCommandBounds::includedMonthlyLimitCents, which
    // starts at 1: 0 cents gets this text.
    static constexpr std::string_view cursorQualifyUsage =
        "Usage: --cursor-qualify-usage <included-monthly-cents>";
    static constexpr std::string_view cursorQualifyDesktopApproval =
        "Usage: --cursor-qualify-desktop-approval <matched capture UUID>";
    static constexpr std::string_view cursorApprovalTest =
        "Usage: --cursor-approval-test <selected chat key> <reservation UUID>";
    static constexpr std::string_view cursorBindAccount =
        "Usage: --cursor-bind-account <account ID> [--included-only-verified]";
    static constexpr std::string_view cursorQualify = "Usage: --cursor-qualify <discovered Cursor chat key>";
    static constexpr std::string_view cursorSend =
        "Usage: --cursor-send <discovered Cursor chat key> <message>";

    static constexpr std::string_view workerPrepareCodexChat =
        "Usage: --worker-prepare-codex-chat <absolute workspace> <reservation UUID>";
    static constexpr std::string_view workerResolveSubmission =
        "Usage: --worker-resolve-submission <action UUID> --confirmed-stopped";
    static constexpr std::string_view workerWorkAssigned =
        "Usage: --worker-work-assigned <task UUID> <run UUID>";
    // An offset of 0 is in range; -1 is refused with this text by the bounds check.
    static constexpr std::string_view workerWorkHistory =
        "Usage: --worker-work-history <task UUID> <run UUID> <offset>";
    static constexpr std::string_view workerWorkApproveNext =
        "Usage: --worker-work-approve-next <task UUID> <bounds UUID> <completed run UUID>";
    // Unlike the other texts named after a command, this one has no `Usage: ` prefix and doesn't
    // name its command word.
    static constexpr std::string_view workerWorkReviewRemaining =
        "Provide the exact remaining-dispatch review";
    static constexpr std::string_view workerWorkEnroll =
        "Usage: --worker-work-enroll <chat UUID> <absolute workspace>";
    static constexpr std::string_view workerWorkRelease = "Usage: --worker-work-release <chat UUID>";
    static constexpr std::string_view workerWorkCancel = "Usage: --worker-work-cancel <task UUID>";
    static constexpr std::string_view workerWorkResolve =
        "Usage: --worker-work-resolve <task UUID> retry|cancel --stopped (after checking the desktop run)";
    static constexpr std::string_view workerWorkMove =
        "Usage: --worker-work-move <task UUID> <before UUID|end>";
    // Minutes run from 1 to 1440, one day, both included; 0 and 1441 are refused with this text.
    static constexpr std::string_view workerSchedule = "Usage: --worker-schedule <chat> <minutes> <message>";
    static constexpr std::string_view workerCancel = "Usage: --worker-cancel <action UUID>";

    static constexpr std::string_view backgroundServicesRemoved =
        "Background services have been removed. Open Corvane and use its dashboard.";
    // A control request carries its arguments as JSON text, which holds UTF-8 alone.
    static constexpr std::string_view argumentNotUtf8 =
        "The message and every other argument must be UTF-8 text: convert it to UTF-8 and try again";
    static constexpr std::string_view unknownCommand = "Unknown worker diagnostic";
    // The size named here must agree with StandardInput::maximumSize: 1048576 bytes are accepted,
    // and one more gives this refusal.
    static constexpr std::string_view inputTooLarge = "JSON input exceeds 1 MiB";
};

} // namespace corvane
