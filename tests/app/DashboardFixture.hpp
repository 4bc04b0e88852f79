/*
 * Lets dashboard tests run with no one at the screen: the callbacks given to the dashboard record
 * what was asked in vectors, and the save and confirm answers come from queues. The callbacks
 * capture the fixture's address, so whatever holds them must not call them once the fixture is
 * gone. Prompts go straight into the approvals snapshot, and small builders supply counting
 * prompts and finished activity entries.
 */
#pragma once

#include "app/ApprovalCoordinator.hpp"
#include "app/ui/DashboardDialogs.hpp"
#include "app/ui/SettingsWindowController.hpp"
#include "platform/RandomIdSource.hpp"
#include "tests/app/PromptFixtures.hpp"
#include "tests/app/QtTestSupport.hpp"
#include "tests/app/runtime/RuntimeFixture.hpp"

#include <QString>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The dashboard over a running runtime of the fixture, with its dialogs answered from queues the
// test fills (an empty queue cancels) and every question recorded.
namespace corvane::testing {

struct DashboardFixture : RuntimeFixture {
    OffscreenApplication qt;
    std::deque<std::optional<std::filesystem::path>> saveAnswers;
    std::deque<bool> confirmAnswers;
    std::vector<std::string> questions; // "save: <name>" or "confirm: <title> / <button>"
    std::vector<std::string> policies;  // "regular", "accessory", "activate"

    // Answers are used front first, one for each question, so a test queues them in the order the
    // questions will come and before they are asked.
    ui::DashboardDialogs dialogs() {
        return ui::DashboardDialogs{
            .chooseJSONSaveLocation = [this](QWidget&,
                                             const QString& name) -> std::optional<std::filesystem::path> {
                questions.push_back("save: " + name.toStdString());
                if (saveAnswers.empty())
                    return std::nullopt;
                // The answer is copied out before pop_front destroys it. A queued nullopt is
                // returned as it stands, so a test can cancel one save and answer the next.
                auto answer = saveAnswers.front();
                saveAnswers.pop_front();
                return answer;
            },
            .confirm =
                [this](QWidget&, const ui::Confirmation& question) {
                    questions.push_back("confirm: " + question.title.toStdString() + " / " +
                                        question.action.toStdString());
                    if (confirmAnswers.empty())
                        return false;
                    const bool answer = confirmAnswers.front();
                    confirmAnswers.pop_front();
                    return answer;
                },
        };
    }

    // Policy changes and activations share one vector, so a test can check their order against
    // each other.
    ui::ApplicationPresentationCoordinator::Actions recordedPolicies() {
        return {.setPolicy =
                    [this](ui::ActivationPolicy policy) {
                        policies.emplace_back(policy == ui::ActivationPolicy::regular ? "regular"
                                                                                      : "accessory");
                    },
                .activateApplication = [this] { policies.emplace_back("activate"); }};
    }

    // Shows the engine's prompts as its snapshot would.
    void showPrompts(std::vector<LivePrompt> prompts) {
        EngineSnapshot snapshot = EngineSnapshot::empty();
        snapshot.prompts = std::move(prompts);
        // This replaces the whole snapshot: prompts from an earlier call vanish unless passed
        // again, and an empty vector clears them.
        runtime->approvals()->snapshot().set(std::move(snapshot));
    }

    LivePrompt counting(const std::string& id, double secondsAway, std::string summary = "Bash: ls") {
        // One clock reading serves both the deadline and the prompt itself, so the two cannot
        // disagree.
        const ClockReading now = ClockReading::of(*clock);
        return livePrompt(hookPrompt(id, PromptFamily::command, std::move(summary)),
                          promptPhase::Counting{now.advanced(secondsAway)}, now);
    }

    // A finished prompt of the agent, recorded as the engine would.
    static ActivityEntry finished(int number, Agent agent = Agent::claudeCode, std::string summary = {}) {
        // The id is random, so two entries with the same number stay distinct. Number 3 gives the
        // date 9003 and, without a summary, the text "entry 3".
        return ActivityEntry{.id = platform::randomUuid(),
                             .date = Date{9000.0 + number},
                             .agent = agent,
                             .channel = Channel::hook,
                             .label = "Terminal",
                             .summary = summary.empty() ? "entry " + std::to_string(number) : summary,
                             .family = PromptFamily::command,
                             .outcome = outcome::Approved{},
                             .waited = 0};
    }
};

} // namespace corvane::testing
