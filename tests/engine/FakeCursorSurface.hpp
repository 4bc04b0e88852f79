#pragma once

#include "engine/sources/CursorDesktopApprovalSurface.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::testing {

// Cursor's window as the test scripts it. Readings are given in order, the last one repeating;
// press answers likewise (pressed when none is given). Every call is recorded. A held call waits
// until the test releases it, so other calls run in between.
class FakeCursorSurface final : public CursorDesktopApprovalSurface {
public:
    boost::asio::awaitable<CursorDesktopScan> scan() override;
    boost::asio::awaitable<CursorRunPress> pressRun(CursorPendingDesktopCommand command) override;

    // Lets the held call go on.
    void release();
    bool holding() const { return held_.has_value(); }

    std::deque<CursorDesktopScan> readings;
    std::deque<CursorRunPress> pressAnswers;
    bool holdScan = false;
    bool holdPress = false;
    // Runs when a press is asked for, before it is answered.
    std::function<void(const CursorPendingDesktopCommand&)> onPress;

    // "scan", or "press " and the request's id, in call order.
    std::vector<std::string> calls;
    std::size_t scans() const;
    std::size_t presses() const;

private:
    boost::asio::awaitable<void> waitIfHeld(bool hold);

    std::optional<boost::asio::any_completion_handler<void()>> held_;
};

// A reading of one of the recorded matcher windows (tests/fixtures/cursor/matcher/<name>.json)
// on Cursor "3.30.8", with its completeness and selected conversation.
CursorDesktopScan recordedReading(std::string_view name);
// A reading that could not be made.
CursorDesktopScan readingWithIssue(std::string issue);

} // namespace corvane::testing
