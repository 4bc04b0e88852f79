/*
 * Routes one inspection request either to a read-only report or to a single setup step. The
 * installed version, the pause state, the reservation and the owner's presence are checked in that
 * order, and each failed check ends the request through holdDesktopStep. Requests that pass them
 * all share one walk of the chat's window, from which the prompt fields are picked before the page
 * report or the local setup takes over.
 */
#include "app/automation/CursorCreationProbe.hpp"

#include "domain/cursor/CursorDesktopControls.hpp"
#include "platform/accessibility/Accessibility.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

namespace asio = boost::asio;
using platform::AXElement;

namespace {

// The version whose whole window set is listed read-only when no setup step is asked for.
constexpr std::string_view inventoryVersion = "3.30.8";

} // namespace

CursorCreationProbe::CursorCreationProbe(const CursorDesktopDriverState& state,
                                         const CursorElementReader& elements,
                                         const CursorTargetResolver& targets, const CursorCreationPage& page,
                                         const CursorLocalSetup& localSetup)
    : state_(state)
    , elements_(elements)
    , targets_(targets)
    , page_(page)
    , localSetup_(localSetup) {}

asio::awaitable<AgentCapability>
CursorCreationProbe::probe(AgentTargetIdentity identity, bool reserved,
                           std::optional<CursorDesktopCreation::SetupAction> action) const {
    const auto version = state_.installedVersion();
    // This comes before the pause and qualification checks, so the inventory is also given while
    // the desktop is suspended. A request with an action does not take this path.
    if (!action && version == inventoryVersion)
        co_return page_.readOnlyInventory(identity);
    // The local setup compares every later check against the pause state of this moment.
    const std::uint64_t generation = state_.suspensionGeneration;
    if (state_.suspended || !CursorDesktopControls::isQualifiedVersion(version.value_or("")))
        holdDesktopStep("Cursor creation inspection needs the supported, unpaused desktop");
    // Without a reservation the listing is the one possible outcome, so an action is refused
    // rather than dropped silently.
    if (!reserved) {
        if (action)
            holdDesktopStep("Environment inspection requires the unresolved creation reservation");
        co_return page_.creationControlListing(identity);
    }
    if (!state_.interactive() || !state_.platform.accessibility.isProcessTrusted(false) ||
        !state_.installation.verifyDesktopTarget(identity))
        holdDesktopStep("Creation-page inspection needs the original account and owning desktop");
    const AXElement window = targets_.targetWindow(identity);
    std::vector<AXElement> walked = elements_.boundedWalk(window);
    std::vector<AXElement> prompts = page_.promptFields(walked);
    if (!action)
        co_return page_.unboundPageReport(window, walked, prompts, false, identity);
    // The action is present here, because the branch above has returned without one. The walk and
    // the prompts are moved away, so nothing added after this call may read them.
    co_return co_await localSetup_.run(std::move(identity), *action, generation, window, std::move(walked),
                                       std::move(prompts));
}

} // namespace corvane
